/*
 * Checks that ReadArchiveIndex lists the members of whole, prefixed, cut and damaged zip archives,
 * and that LocateMemberData places their data inside the file. A case typically builds an archive
 * in memory with ArchiveBuilder, may change its bytes, and hands them to Read, which writes a
 * temporary file, opens it and fills an Opened. The test then looks at Result before it relies on
 * the index. Two sweeps try each cut length and each byte position, and the second also runs
 * DecodeMemberData. Offsets summed from 30 or 46 plus name and data lengths rest on the fixed
 * sizes of zip local and central headers.
 */
#include "drelx/archive_index.h"
#include "drelx/member_decode.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "fixtures/archive_builder.h"
#include "fixtures/temp_dir.h"

namespace drelx {
namespace {

using drelvan::testing::ArchiveBuilder;
using drelvan::testing::Bytes;
using drelvan::testing::TempDir;

// Members are destroyed in reverse order, so File goes before the Dir that holds its file. Result
// starts as ReadFailed, so a Read that stops early cannot look like a success.
struct Opened {
    TempDir Dir;
    ArchiveFile File;
    ArchiveIndex Index;
    IndexResult Result = IndexResult::ReadFailed;
};

// A fatal assertion returns from the function it stands in, so a failed Open ends this helper but
// not the calling test. Result then still holds ReadFailed, and the caller's own check of Result
// reports it. ASSERT_EQ also needs the void return type.
void Read(Opened& o, const std::vector<uint8_t>& bytes) {
    o.Dir.Write("a.zip", bytes);
    ASSERT_EQ(o.File.Open(o.Dir.File("a.zip")), 0);
    o.Result = ReadArchiveIndex(o.File, o.Index);
}

std::vector<std::string> Names(const ArchiveIndex& index) {
    std::vector<std::string> names;
    for (const MemberEntry& m : index.Members) names.push_back(m.StoredName);
    return names;
}

// The bytes of each member's data, as LocateMemberData finds it.
std::vector<std::string> DataOf(const Opened& o) {
    // EXPECT is used below because a function that returns a value cannot hold a fatal assertion.
    // After a failure the loop goes on with the next member.
    std::vector<std::string> data;
    for (const MemberEntry& m : o.Index.Members) {
        int64_t at = 0;
        std::string why;
        EXPECT_TRUE(LocateMemberData(o.File, m, at, why)) << m.StoredName << ": " << why;
        // The buffer has exactly the compressed size and ReadAt fills it in place. Nothing is
        // decompressed, so the result equals the member's text only for stored members.
        std::string bytes(m.CompressedSize, '\0');
        EXPECT_TRUE(o.File.ReadAt(at, bytes.data(), bytes.size()));
        data.push_back(bytes);
    }
    return data;
}

ArchiveBuilder ThreeMembers() {
    ArchiveBuilder b;
    b.AddStored("ONE.TXT", "first").AddStored("DIR/TWO.TXT", "second!").AddStored("THREE", "third member");
    return b;
}

TEST(DrelxArchiveIndex, ReadsTheCentralDirectoryWithWholeNames) {
    Opened o;
    // The name is 120 + 1 + 90 + 4 = 215 characters long, and the comparison below fails if any of
    // it is cut off.
    const std::string longName = std::string(120, 'L') + "/" + std::string(90, 'n') + ".txt";
    ArchiveBuilder b = ThreeMembers();
    b.AddStored(longName, "x").ArchiveComment("the comment");
    Read(o, b.Build());
    ASSERT_EQ(o.Result, IndexResult::Read);
    EXPECT_EQ(Names(o.Index), (std::vector<std::string>{"ONE.TXT", "DIR/TWO.TXT", "THREE", longName}));
    EXPECT_EQ(DataOf(o), (std::vector<std::string>{"first", "second!", "third member", "x"}));
    EXPECT_EQ(o.Index.Comment, "the comment");
    EXPECT_EQ(o.Index.Status, ExitStatus::Ok);
    EXPECT_TRUE(o.Index.Problems.empty());
    EXPECT_FALSE(o.Index.Recovered);
}

TEST(DrelxArchiveIndex, DataBeforeTheArchiveIsCorrectedAndReported) {
    // A self-extracting layout: a program stands before the archive, whose offsets
    // count from the archive's own start.
    const std::vector<uint8_t> archive = ThreeMembers().Build();
    // The archive is copied in unchanged behind 1000 filler bytes, so the offsets in it are all
    // 1000 too small. The first local header, recorded at 0, really stands at 1000, which is the
    // Correction expected below.
    std::vector<uint8_t> sfx(1000 + archive.size(), 0x90);
    std::copy(archive.begin(), archive.end(), sfx.begin() + 1000);
    Opened o;
    Read(o, sfx);
    ASSERT_EQ(o.Result, IndexResult::Read);
    EXPECT_EQ(o.Index.Correction, 1000);
    EXPECT_EQ(o.Index.Status, ExitStatus::Warning);
    ASSERT_EQ(o.Index.Problems.size(), 1u);
    EXPECT_NE(o.Index.Problems[0].find("1000 bytes"), std::string::npos);
    EXPECT_EQ(DataOf(o), (std::vector<std::string>{"first", "second!", "third member"}));
}

TEST(DrelxArchiveIndex, AProgramBeforeAnArchiveWithAdjustedOffsetsNeedsNoCorrection) {
    Opened o;
    ArchiveBuilder b = ThreeMembers();
    // Unlike the case above, the builder knows of these 777 bytes and counts them in its offsets.
    // The prefix alone must therefore cause neither a correction nor a warning.
    b.Prefix(std::vector<uint8_t>(777, 'M'));
    Read(o, b.Build());
    ASSERT_EQ(o.Result, IndexResult::Read);
    EXPECT_EQ(o.Index.Correction, 0);
    EXPECT_EQ(o.Index.Status, ExitStatus::Ok);
    EXPECT_EQ(DataOf(o), (std::vector<std::string>{"first", "second!", "third member"}));
}

TEST(DrelxArchiveIndex, ATruncatedArchiveIsRecoveredFromItsLocalHeaders) {
    const std::vector<uint8_t> whole = ThreeMembers().Build();
    // Cut in the middle of the third member's data: the end record and the central
    // directory are gone, the first two members are whole.
    const std::size_t cut = 30 + 7 + 5 + 30 + 11 + 7 + 30 + 5 + 4;
    Opened o;
    // The cut is at byte 129. The first two members end at 90, the third header and name reach
    // 125, and so 4 of the 12 data bytes of THREE remain.
    Read(o, std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<long>(cut)));
    ASSERT_EQ(o.Result, IndexResult::Read);
    EXPECT_TRUE(o.Index.Recovered);
    EXPECT_EQ(o.Index.Status, ExitStatus::Damaged);
    EXPECT_EQ(Names(o.Index), (std::vector<std::string>{"ONE.TXT", "DIR/TWO.TXT"}));
    EXPECT_EQ(DataOf(o), (std::vector<std::string>{"first", "second!"}));
    // The messages are joined so that the searches depend neither on their order nor on their
    // number.
    std::string problems;
    for (const std::string& p : o.Index.Problems) problems += p + "\n";
    EXPECT_NE(problems.find("no end record"), std::string::npos) << problems;
    EXPECT_NE(problems.find("lost THREE"), std::string::npos) << problems;
    EXPECT_NE(problems.find("recovered 2 members"), std::string::npos) << problems;
}

TEST(DrelxArchiveIndex, ADamagedCentralDirectoryFallsBackToTheLocalHeaders) {
    std::vector<uint8_t> bytes = ThreeMembers().Build();
    // This comes to 137, the end of the third member's data, where the first central record
    // starts. The assertion on 0x50, the 'P' of the signature, catches a change of layout before
    // the wrong byte is broken.
    const std::size_t central = 30 + 7 + 5 + 30 + 11 + 7 + 30 + 5 + 12;
    ASSERT_EQ(bytes[central], 0x50);
    bytes[central + 2] = 0x09;  // the first central signature broken
    Opened o;
    Read(o, bytes);
    ASSERT_EQ(o.Result, IndexResult::Read);
    EXPECT_TRUE(o.Index.Recovered);
    EXPECT_EQ(Names(o.Index), (std::vector<std::string>{"ONE.TXT", "DIR/TWO.TXT", "THREE"}));
    // The damage has to be the first problem in the list, ahead of what the recovery adds.
    EXPECT_NE(o.Index.Problems.front().find("central directory is damaged"), std::string::npos);
}

TEST(DrelxArchiveIndex, MembersAfterDamageAreFoundByTheirSignatures) {
    // The first member's size is too large: its data would run into the second
    // member, which is still found by its signature.
    drelvan::testing::Member bad = drelvan::testing::StoredMember("BAD", Bytes("short"));
    // Only 5 bytes of data follow this header, so the claimed 100000 run far past the end of the
    // file. Without an end record the members have to come from the local headers, and the search
    // must not skip ahead by the claimed size.
    bad.CompressedSize = 100000;
    ArchiveBuilder b;
    b.Add(bad).AddStored("GOOD.TXT", "good data").OmitEndRecord();
    Opened o;
    Read(o, b.Build());
    ASSERT_EQ(o.Result, IndexResult::Read);
    EXPECT_EQ(Names(o.Index), (std::vector<std::string>{"GOOD.TXT"}));
    EXPECT_EQ(DataOf(o), (std::vector<std::string>{"good data"}));
}

TEST(DrelxArchiveIndex, ACentralDirectoryPastTheEndRecordIsDamage) {
    ArchiveBuilder b = ThreeMembers();
    // The offset is close to 2 GiB in a file of a few hundred bytes. It has to count as damage and
    // not as an archive with a prefix to correct for.
    b.CentralDirOffset(0x7FFFFFF0);
    Opened o;
    Read(o, b.Build());
    ASSERT_EQ(o.Result, IndexResult::Read);
    EXPECT_TRUE(o.Index.Recovered);
    EXPECT_EQ(o.Index.Members.size(), 3u);
}

TEST(DrelxArchiveIndex, FilesThatAreNoArchive) {
    const std::vector<std::vector<uint8_t>> cases = {
        {},
        Bytes("just some text, no signature of any record in it at all"),
        std::vector<uint8_t>(70000, 'P'),
    };
    // The 70000 bytes of 'P' exceed 65557, the farthest from the end an end record can start (22
    // bytes plus a comment of 65535). Each of them also matches the first byte of a zip signature,
    // so the search meets a false start everywhere.
    for (const auto& bytes : cases) {
        Opened o;
        Read(o, bytes);
        EXPECT_EQ(o.Result, IndexResult::NotArchive) << bytes.size();
    }
}

TEST(DrelxArchiveIndex, AnEmptyArchiveAndACommentCutShort) {
    {
        Opened o;
        // With no members added, an end record is enough for a valid archive: the result is Read
        // with an empty list, not NotArchive.
        Read(o, ArchiveBuilder().Build());
        ASSERT_EQ(o.Result, IndexResult::Read);
        EXPECT_TRUE(o.Index.Members.empty());
        EXPECT_EQ(o.Index.Status, ExitStatus::Ok);
    }
    {
        ArchiveBuilder b = ThreeMembers();
        // The end record claims 500 comment bytes but 3 follow. The index keeps those 3 and lowers
        // the status to Warning, without treating the archive as damaged.
        b.ArchiveComment("abc").EndCommentLength(500);
        Opened o;
        Read(o, b.Build());
        ASSERT_EQ(o.Result, IndexResult::Read);
        EXPECT_EQ(o.Index.Comment, "abc");
        EXPECT_EQ(o.Index.Status, ExitStatus::Warning);
    }
}

TEST(DrelxArchiveIndex, EveryCutOfAnArchiveIsReadWithoutReadingOutsideIt) {
    ArchiveBuilder b = ThreeMembers();
    b.ArchiveComment("comment");
    const std::vector<uint8_t> whole = b.Build();
    // The range includes 0, the empty file, and the full size, the untouched archive. For each
    // length the outcome must be Read or NotArchive; ReadFailed would mean that a read went wrong.
    for (std::size_t cut = 0; cut <= whole.size(); ++cut) {
        Opened o;
        Read(o, std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<long>(cut)));
        if (o.Result != IndexResult::Read) {
            EXPECT_EQ(o.Result, IndexResult::NotArchive) << cut;
            continue;
        }
        for (const MemberEntry& m : o.Index.Members) {
            int64_t at = 0;
            std::string why;
            if (LocateMemberData(o.File, m, at, why)) {
                // The size is widened to 64 bits before the addition, so a huge damaged size
                // cannot wrap around and pass the check.
                EXPECT_LE(at + int64_t{m.CompressedSize}, static_cast<int64_t>(cut)) << cut;
            }
        }
    }
}

}  // namespace
}  // namespace drelx

namespace drelx {
namespace {

// Accepts and drops all output, so a decode in the sweep below ends because of its input and not
// because a write was refused.
class Nothing final : public MemberOutput {
public:
    bool Write(const uint8_t*, std::size_t) override { return true; }
};

TEST(DrelxArchiveIndex, EveryDamagedByteIsReadAndDecodedWithinTheFile) {
    ArchiveBuilder b;
    b.AddStored("ONE.TXT", "first").AddStored("DIR/TWO.TXT", "second!").ArchiveComment("c");
    const std::vector<uint8_t> whole = b.Build();
    DecodeBuffers buffers;
    for (std::size_t at = 0; at < whole.size(); ++at) {
        // The two values push a field towards its smallest and its largest. Where the byte already
        // has the value, the archive is simply read undamaged.
        for (const uint8_t value : {uint8_t{0x00}, uint8_t{0xFF}}) {
            std::vector<uint8_t> bytes = whole;
            bytes[at] = value;
            Opened o;
            Read(o, bytes);
            if (o.Result != IndexResult::Read) continue;
            for (const MemberEntry& m : o.Index.Members) {
                int64_t data = 0;
                std::string why;
                if (!LocateMemberData(o.File, m, data, why)) continue;
                // This one is fatal because the decode below reads from that very range.
                ASSERT_LE(data + int64_t{m.CompressedSize}, o.File.Size()) << at;
                Nothing out;
                const DecodeOutcome outcome = DecodeMemberData(o.File, m, data, out, buffers, nullptr);
                EXPECT_LE(outcome.Bytes, whole.size()) << at;
            }
        }
    }
}

}  // namespace
}  // namespace drelx

namespace drelx {
namespace {

TEST(DrelxArchiveIndex, MembersTheDamagedDirectoryNamedAndNoLocalHeaderHoldsAreLost) {
    // The second member's local header is broken and so is the central directory's
    // last record: the first record still names the second member.
    std::vector<uint8_t> bytes = ThreeMembers().Build();
    // The first member takes 30 + 7 + 5 = 42 bytes, so this overwrites the 'K' in the second local
    // header's signature and a scan for signatures passes over that member.
    bytes[42 + 1] = 'X';  // TWO.TXT's local signature
    const std::size_t central = 137;
    // The central records start at 137, 190 and 247. The first two stay intact, so DIR/TWO.TXT is
    // still named there, while THREE has lost its record but keeps its local header.
    const std::size_t third = central + 46 + 7 + 46 + 11;
    ASSERT_EQ(bytes[third], 0x50);
    bytes[third + 1] = 'X';
    Opened o;
    Read(o, bytes);
    ASSERT_EQ(o.Result, IndexResult::Read);
    EXPECT_EQ(Names(o.Index), (std::vector<std::string>{"ONE.TXT", "THREE"}));
    std::string problems;
    for (const std::string& p : o.Index.Problems) problems += p + "\n";
    EXPECT_NE(problems.find("lost DIR/TWO.TXT: the central directory names it"), std::string::npos) << problems;
    // ONE.TXT is named by the directory and also found by its local header, so it must not be
    // reported.
    EXPECT_EQ(problems.find("lost ONE.TXT"), std::string::npos) << problems;
}

}  // namespace
}  // namespace drelx
