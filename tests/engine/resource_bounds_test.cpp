// Resource bounds of a job: no descriptor outlives its member, the heap holds the entry
// list and one member's buffers and tables at most, and every block comes back.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/archive_reader.h"
#include "engine/extraction.h"
#include "engine/method_table.h"
#include "fixtures/archive_builder.h"
#include "fixtures/implode_encoder.h"
#include "fixtures/reduce_encoder.h"
#include "fixtures/shrink_encoder.h"
#include "fixtures/temp_dir.h"
#include "fixtures/zlib_deflate.h"
#include "support/heap.h"

namespace drelvan {
namespace {

using testing::ArchiveBuilder;
using testing::Bytes;
using testing::Member;
using testing::TempDir;

// The descriptors open in this process now.
int OpenDescriptors() {
    int count = 0;
    DIR* d = opendir("/proc/self/fd");
    if (d == nullptr) return -1;
    while (struct dirent* entry = readdir(d)) {
        if (entry->d_name[0] != '.') ++count;
    }
    closedir(d);
    return count - 1;  // the one opendir holds
}

std::vector<uint8_t> Sample(std::size_t n) {
    std::vector<uint8_t> out;
    for (std::size_t i = 0; out.size() < n; ++i) {
        std::string line = "sample line " + std::to_string(i * 7919 % 1000) + " of the member\r\n";
        out.insert(out.end(), line.begin(), line.end());
    }
    out.resize(n);
    return out;
}

Member Compressed(const std::string& name, uint16_t method, uint16_t flags, std::vector<uint8_t> data,
                  const std::vector<uint8_t>& original) {
    Member m;
    m.Name = name;
    m.Method = method;
    m.Flags = flags;
    m.VersionNeeded = 20;
    m.Data = std::move(data);
    m.Uncompressed = original;
    return m;
}

// One member of every method this program decodes, 40,000 bytes each.
ArchiveBuilder EveryMethod() {
    const std::vector<uint8_t> text = Sample(40000);
    ArchiveBuilder archive;
    archive.Add(testing::StoredMember("STORED.TXT", text));
    archive.Add(Compressed("SHRUNK.TXT", 1, 0, testing::ShrinkEncode(text), text));
    for (int factor = 1; factor <= 4; ++factor) {
        archive.Add(Compressed("REDUCED" + std::to_string(factor) + ".TXT", static_cast<uint16_t>(1 + factor), 0,
                               testing::ReduceEncode(text, factor), text));
    }
    for (bool large : {false, true}) {
        for (bool literals : {false, true}) {
            archive.Add(Compressed("IMPLODE" + std::to_string(large) + std::to_string(literals) + ".TXT", 6,
                                   testing::ImplodeFlags(large, literals), testing::ImplodeEncode(text, large, literals),
                                   text));
        }
    }
    if (testing::HaveZlib()) {
        archive.Add(Compressed("FIXED.TXT", 8, 0, testing::ZlibDeflate(text, 6, 4), text));
        archive.Add(Compressed("DYNAMIC.TXT", 8, 0, testing::ZlibDeflate(text, 9), text));
    }
    return archive;
}

bool AllDecodersPresent() {
    for (uint16_t method : {1, 2, 3, 4, 5, 6, 8}) {
        if (DecoderFor(method) == nullptr) return false;
    }
    return true;
}

// Answers OnEntryDone as the console front end does.
bool GoesOn(uint16_t status) {
    uint16_t rest = status % 10000;
    return rest == 0 || (rest >= ecUnknownMethod && rest <= ecCannotCreate);
}

struct JobWatch {
    std::vector<uint16_t> Statuses;
    std::vector<int> DescriptorsAfterMember;
    std::size_t PeakHeapBytes = 0;
};

// Runs ExtractAll on archive into dir (or the null device when testing), watching the
// descriptors after every member and the heap at every progress call.
JobWatch WatchJob(const TempDir& dir, const std::vector<uint8_t>& archive, bool testing) {
    dir.Write("A.ZIP", archive);
    JobWatch watch;
    Engine e;
    EngineInit(e);
    OpenArchive(e, PathString(dir.File("A.ZIP")));
    EXPECT_EQ(e.StatusCode, 0);
    SetFlags(e, ofRestorePaths);
    SetFlags(e, ofArchiveComment);
    SetOutputBasePath(e, PathString(dir.File("OUT")));
    SetOnNameCheck(e, [&](const CentralHeader&, PathString& name) {
        if (testing) name = PathString("NUL");
        return true;
    });
    SetOnProgress(e, [&](uint32_t, uint32_t) {
        watch.PeakHeapBytes = std::max(watch.PeakHeapBytes, HeapBytesInUse());
        return true;
    });
    SetOnEntryDone(e, [&](const CentralHeader&, const PathString&, uint16_t status) {
        watch.Statuses.push_back(status);
        watch.DescriptorsAfterMember.push_back(OpenDescriptors());
        return GoesOn(status);
    });
    SpecList specs;
    InitSpecList(specs);
    ExtractAll(e, specs);
    CloseArchive(e);
    return watch;
}

// Every way a member can end, extracted and tested: after each member only the
// archive is open, and after the job nothing is.
TEST(ResourceBounds, NoDescriptorOutlivesItsMember) {
    const std::vector<uint8_t> text = Sample(20000);
    Member badCrc = testing::StoredMember("BADCRC.TXT", text);
    badCrc.Crc = 0x01234567;
    Member unknown = testing::StoredMember("UNKNOWN.TXT", text);
    unknown.Method = 9;
    Member encrypted = testing::StoredMember("SECRET.TXT", text);
    encrypted.Flags = 1;
    Member blocked = testing::StoredMember("BLOCKED", text);  // a directory of this name exists
    Member truncated = testing::StoredMember("SHORT.TXT", text);
    truncated.CompressedSize = 0xFFFFFFF0;
    ArchiveBuilder archive = EveryMethod();
    archive.Add(badCrc).Add(unknown).Add(encrypted).Add(blocked).Add(truncated);
    Member invalid = Compressed("INVALID.TXT", 8, 0, {0xFF, 0xFF, 0xFF}, text);  // block type 3: the run stops
    archive.Add(invalid);
    const std::vector<uint8_t> bytes = archive.Build();

    for (bool testing : {false, true}) {
        SCOPED_TRACE(testing ? "test mode" : "extraction");
        TempDir dir;
        std::filesystem::create_directories(dir.File("OUT/BLOCKED"));
        const int before = OpenDescriptors();
        const std::size_t blocksBefore = HeapBlocksInUse();
        JobWatch watch = WatchJob(dir, bytes, testing);
        EXPECT_EQ(OpenDescriptors(), before);
        EXPECT_EQ(HeapBlocksInUse(), blocksBefore);
        ASSERT_FALSE(watch.Statuses.empty());
        for (std::size_t i = 0; i < watch.Statuses.size(); ++i) {
            EXPECT_EQ(watch.DescriptorsAfterMember[i], before + 1) << "member " << i << ", status " << watch.Statuses[i];
        }
        if (AllDecodersPresent()) {
            // Every member reached its end; the invalid deflated one stopped the run.
            EXPECT_EQ(watch.Statuses.back(), ecFormatError);
            EXPECT_NE(std::find(watch.Statuses.begin(), watch.Statuses.end(), ecBadCrc + EntryClass), watch.Statuses.end());
            EXPECT_NE(std::find(watch.Statuses.begin(), watch.Statuses.end(), ecUnknownMethod + EntryClass), watch.Statuses.end());
            EXPECT_NE(std::find(watch.Statuses.begin(), watch.Statuses.end(), ecEncrypted + EntryClass), watch.Statuses.end());
            if (!testing) {
                EXPECT_NE(std::find(watch.Statuses.begin(), watch.Statuses.end(), ecCannotCreate + EntryClass),
                          watch.Statuses.end());
            }
        }
    }
}

// A scan holds one node per member and nothing else of it; a job holds the nodes of
// one batch of central headers and one member's buffers and decoder tables at a time,
// however many members the archive has.
TEST(ResourceBounds, HeapHoldsTheEntryListAndOneMemberAtATime) {
    if (!AllDecodersPresent()) GTEST_SKIP() << "not every decoder is dispatched yet";
    TempDir dir;
    ArchiveBuilder archive = EveryMethod();
    constexpr int kSmall = 2000;
    for (int i = 0; i < kSmall; ++i) archive.AddStored("S" + std::to_string(i) + ".TXT", "small");
    const std::vector<uint8_t> bytes = archive.Build();

    // The scan alone: one EntryNode per member.
    dir.Write("A.ZIP", bytes);
    Engine e;
    EngineInit(e);
    OpenArchive(e, PathString(dir.File("A.ZIP")));
    ASSERT_EQ(e.StatusCode, 0);
    EntryList list;
    InitEntryList(list);
    SpecList specs;
    InitSpecList(specs);
    const std::size_t bytesBefore = HeapBytesInUse();
    ScanCentralDirectory(e, list, specs);
    ASSERT_EQ(e.StatusCode, 0);
    const std::size_t listBytes = HeapBytesInUse() - bytesBefore;
    EXPECT_EQ(listBytes, list.Count * sizeof(EntryNode));
    EXPECT_LE(sizeof(EntryNode), 160u);
    const uint32_t members = list.Count;
    FreeEntryList(list);
    CloseArchive(e);
    std::printf("[ measured ] sizeof(EntryNode) = %zu bytes\n", sizeof(EntryNode));

    // The job: at most 512 nodes, then the member's 12 KB of buffers and its decoder's
    // tables (Inflate's 32 KB window and decoding tables being the largest).
    JobWatch watch = WatchJob(dir, bytes, true);
    ASSERT_EQ(watch.Statuses.size(), members);
    for (uint16_t status : watch.Statuses) EXPECT_EQ(status, 0);
    const std::size_t jobBytes = watch.PeakHeapBytes - bytesBefore;
    EXPECT_LT(jobBytes, 512 * sizeof(EntryNode) + 64u * 1024) << "list " << listBytes;
    EXPECT_LT(jobBytes, listBytes);
    std::printf("[ measured ] heap while the job runs: at most %zu bytes (the whole list: %zu)\n", jobBytes,
                listBytes);
    EXPECT_EQ(HeapBytesInUse(), bytesBefore);
}

}  // namespace
}  // namespace drelvan
