#include "engine/extraction.h"

#include <gtest/gtest.h>

#include "engine/archive_reader.h"
#include "fixtures/archive_builder.h"
#include "fixtures/temp_dir.h"
#include "support/heap.h"

namespace drelvan {
namespace {

using testing::ArchiveBuilder;
using testing::Bytes;
using testing::ReadFileBytes;
using testing::TempDir;

TEST(ExtractAll, StoredMembersAreWrittenWithTheirBytes) {
    TempDir dir;
    dir.Write("A.ZIP", ArchiveBuilder().AddStored("ONE.TXT", "first").AddStored("TWO.TXT", "").Build());
    Engine e;
    EngineInit(e);
    OpenArchive(e, PathString(dir.File("A.ZIP")));
    ASSERT_EQ(e.StatusCode, 0);
    SetFlags(e, ofRestorePaths);
    SetOutputBasePath(e, PathString(dir.Path()));
    SpecList specs;
    InitSpecList(specs);
    ExtractAll(e, specs);
    EXPECT_EQ(e.StatusCode, 0);
    EXPECT_EQ(ReadFileBytes(dir.File("ONE.TXT")), Bytes("first"));
    EXPECT_TRUE(ReadFileBytes(dir.File("TWO.TXT")).empty());
    CloseArchive(e);
    EXPECT_EQ(HeapBlocksInUse(), 0u);
}

}  // namespace
}  // namespace drelvan
