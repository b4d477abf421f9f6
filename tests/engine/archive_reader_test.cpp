/*
 * Checks how an archive is opened and its directory read, using small archives built in memory and
 * written to a temporary directory. Opening searches backwards for the end record's signature and
 * notes the position behind it; the scan then reads that record, hands the archive comment to a
 * hook and walks the central headers into a linked list. Errors arrive in the engine's status code
 * rather than as return values of these two steps. The fixture shares one engine, list and
 * specification list per test, so a test that runs several rounds frees the list and closes the
 * archive between them. Heap counts and limits show that no block is lost, even when memory runs
 * out halfway.
 */
#include "engine/archive_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures/archive_builder.h"
#include "fixtures/temp_dir.h"
#include "support/heap.h"

namespace drelvan {
namespace {

using testing::ArchiveBuilder;
using testing::Bytes;
using testing::Member;
using testing::TempDir;

// Holds one engine with its lists and a temporary directory for each test, and compares the number
// of heap blocks before and after it.
class ReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        EngineInit(e_);
        InitSpecList(specs_);
        InitEntryList(list_);
        // Taken after the three init calls, so the count at the end measures what the test itself
        // left allocated.
        blocksBefore_ = HeapBlocksInUse();
    }
    void TearDown() override {
        // Limits set by a test are lifted before anything else, so they cannot outlive it and
        // reach the next test.
        SetHeapBudget(std::nullopt);
        SetHeapRequestLimit(std::nullopt);
        // Many tests have already freed the list or closed the archive, so these calls must also
        // work on an empty list and a closed file.
        FreeEntryList(list_);
        FreeSpecList(specs_);
        CloseArchive(e_);
        EXPECT_EQ(HeapBlocksInUse(), blocksBefore_) << "a block was left behind";
    }

    // Each call overwrites the same A.ZIP, so an archive still open from an earlier round must be
    // closed first. A successful open sets the status back to 0, which tests with several rounds
    // rely on after an error.
    void Open(const std::vector<uint8_t>& bytes) {
        dir_.Write("A.ZIP", bytes);
        OpenArchive(e_, PathString(dir_.File("A.ZIP")));
    }
    void Scan() { ScanCentralDirectory(e_, list_, specs_); }
    void AddSpecs(const std::vector<std::string>& specs) {
        // A failed ASSERT in a helper leaves only the helper; the test goes on, with the failure
        // recorded.
        for (const auto& s : specs) ASSERT_TRUE(AddSpec(PathString(s), specs_));
    }
    // Follows the Next links from Head, so it checks the chaining of the nodes as well as the
    // names.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (EntryNode* n = list_.Head; n != nullptr; n = n->Next) names.push_back(n->Name.Str());
        return names;
    }
    static std::string CommentOf(const EntryNode* node) {
        // A null pointer gets its own text to keep "no block" apart from an empty comment. The
        // length comes from the header, not from a terminating NUL.
        if (node->Comment == nullptr) return "<null>";
        return std::string(reinterpret_cast<const char*>(node->Comment), node->Header.CommentLength);
    }

    // Declared first and therefore destroyed last, after the engine that may have held a file open
    // in it.
    TempDir dir_;
    Engine e_;
    SpecList specs_;
    EntryList list_;
    std::size_t blocksBefore_ = 0;
};

// Builds a file of exactly fill + 22 + commentLength bytes with the signature at position fill.
// The filler letters cannot form a second signature.
std::vector<uint8_t> EndRecordAt(std::size_t fill, std::size_t commentLength) {
    std::vector<uint8_t> bytes(fill, 'x');
    // The remaining 18 bytes are zero; the comment length is then set at offset 20, low byte
    // first.
    const uint8_t record[22] = {0x50, 0x4B, 0x05, 0x06};
    bytes.insert(bytes.end(), record, record + 22);
    bytes[fill + 20] = static_cast<uint8_t>(commentLength);
    bytes[fill + 21] = static_cast<uint8_t>(commentLength >> 8);
    bytes.insert(bytes.end(), commentLength, 'c');
    return bytes;
}

// The signature lies 22 + comment bytes before the end: in the first window, in a
// later one, or across the border of two (comments of 43 to 45 bytes straddle the
// first border, 103 to 105 the second), whatever the alignment of the file.
TEST_F(ReaderTest, TheEndSignatureIsFoundAtEveryDistanceFromTheEnd) {
    for (std::size_t prefix = 0; prefix < 4; ++prefix) {
        for (std::size_t length = 0; length <= 300; ++length) {
            std::string comment(length, 'c');
            auto bytes = ArchiveBuilder()
                             .Prefix(std::vector<uint8_t>(prefix, 'p'))
                             .AddStored("ONE.TXT", "first")
                             .ArchiveComment(comment)
                             .Build();
            Open(bytes);
            ASSERT_EQ(e_.StatusCode, 0) << "prefix " << prefix << " comment " << length;
            // The position noted is the one behind the four signature bytes: the record starts 22
            // + length bytes before the end, so this is size - 22 - length + 4. With a comment of
            // 10 bytes it is size - 28.
            ASSERT_EQ(e_.EndRecordPos, static_cast<int64_t>(bytes.size() - 18 - length))
                << "prefix " << prefix << " comment " << length;
            // The start value tells a hook that was never called from one called with a null text,
            // which gives an empty string.
            std::string seen = "<not called>";
            SetFlags(e_, ofArchiveComment);
            // The hook is set anew in each round because it refers to the string of that round.
            e_.OnArchiveOpened = [&](const PathString&, const uint8_t* text, uint16_t n) {
                seen = text ? std::string(reinterpret_cast<const char*>(text), n) : "";
            };
            Scan();
            ASSERT_EQ(e_.StatusCode, 0) << "comment " << length;
            ASSERT_EQ(seen, comment);
            ASSERT_EQ(Names(), std::vector<std::string>{"ONE.TXT"});
            FreeEntryList(list_);
            CloseArchive(e_);
        }
    }
}

// A signature anywhere in files around the sizes where the search reaches position 0.
TEST_F(ReaderTest, TheSearchFindsASignatureAtAnyPositionOfASmallFile) {
    // A window has 64 bytes and each further one reaches 60 bytes back, so files of 64, 124 and
    // 184 bytes end the search exactly at position 0. The neighbouring sizes leave a short last
    // step or none, and 22 is the smallest complete end record.
    for (std::size_t size : {22u, 40u, 64u, 65u, 70u, 100u, 123u, 124u, 125u, 183u, 184u, 185u, 250u}) {
        for (std::size_t at = 0; at + 22 <= size; ++at) {
            Open(EndRecordAt(at, size - at - 22));
            ASSERT_EQ(e_.StatusCode, 0) << "size " << size << " at " << at;
            ASSERT_EQ(e_.EndRecordPos, static_cast<int64_t>(at + 4)) << "size " << size << " at " << at;
            // The file must be left right behind the signature, because a first scan goes on
            // reading the end record from there.
            int64_t position = -1;
            ASSERT_EQ(FilePosition(e_.ArchiveFile, position), 0);
            ASSERT_EQ(position, e_.EndRecordPos);
            CloseArchive(e_);
        }
    }
}

TEST_F(ReaderTest, OfTwoSignaturesInTheLastWindowTheEarlierIsTaken) {
    // The comment has 7 bytes, so the real signature lies 29 bytes before the end and the false
    // one 7: both fall into the last 64 bytes. Within a window the search goes forward and meets
    // the real one first.
    std::string comment = std::string("PK\x05\x06", 4) + "xyz";
    auto bytes = ArchiveBuilder().AddStored("A", "a").ArchiveComment(comment).Build();
    Open(bytes);
    ASSERT_EQ(e_.StatusCode, 0);
    EXPECT_EQ(e_.EndRecordPos, static_cast<int64_t>(bytes.size() - 18 - comment.size()));
    Scan();
    EXPECT_EQ(e_.StatusCode, 0);
    EXPECT_EQ(Names(), std::vector<std::string>{"A"});
}

TEST_F(ReaderTest, TheWindowNearestTheEndWinsOverAnEarlierWindow) {
    // A comment holding a signature 100 bytes before the end puts it into the second
    // window, while the real one lies in the third: the search stops at the second.
    std::string comment = std::string("PK\x05\x06", 4) + std::string(100, 'x');
    // The false signature lies 104 bytes before the end and the real one 126, just out of reach of
    // the second window, which goes back 124 bytes. The position behind the false one is size -
    // 104 + 4.
    auto bytes = ArchiveBuilder().AddStored("A", "a").ArchiveComment(comment).Build();
    Open(bytes);
    ASSERT_EQ(e_.StatusCode, 0);
    EXPECT_EQ(e_.EndRecordPos, static_cast<int64_t>(bytes.size() - 100));
}

TEST_F(ReaderTest, AFileHoldingOnlyTheSignatureFailsAtTheEndRecord) {
    Open({0x50, 0x4B, 0x05, 0x06});
    // Opening looks for the signature alone, so it succeeds; the 18 missing bytes of the record
    // are noticed when the scan reads them.
    ASSERT_EQ(e_.StatusCode, 0);
    EXPECT_EQ(e_.EndRecordPos, 4);
    EXPECT_TRUE(e_.ArchiveFile.IsOpen());
    Scan();
    EXPECT_EQ(e_.StatusCode, dos::kShortRead);
    CloseArchive(e_);  // leaves the status alone
    EXPECT_EQ(e_.StatusCode, dos::kShortRead);
    EXPECT_FALSE(e_.ArchiveFile.IsOpen());
}

TEST_F(ReaderTest, AFileWithoutSignatureIsNoZipFile) {
    // Covers an empty file, one shorter than a signature, one of exactly one window, one of many
    // windows, and one that holds other PK signatures but no end record.
    const std::vector<std::vector<uint8_t>> files = {
        {},
        {0x50, 0x4B, 0x05},
        std::vector<uint8_t>(64, 'x'),
        std::vector<uint8_t>(1000, 'x'),
        ArchiveBuilder().AddStored("A", "a").OmitEndRecord().Build(),
    };
    for (const auto& bytes : files) {
        Open(bytes);
        EXPECT_EQ(e_.StatusCode, ecNotZipFile) << bytes.size() << " bytes";
        // A failed search closes the file and sets the position to -1, yet the archive name stays,
        // so a message can still name the file.
        EXPECT_EQ(e_.EndRecordPos, -1);
        EXPECT_FALSE(e_.ArchiveFile.IsOpen());
        EXPECT_EQ(ArchiveName(e_).Str(), dir_.File("A.ZIP"));
    }
}

// When the search moves its window back to position 0, only the bytes before the
// window just searched may be read: the four saved bytes must truly follow them.
// Here bytes 57 to 59 are "PK\x05" and the first byte of the last window is 0x06;
// reading 60 bytes at position 0 would put them side by side and "find" a signature
// that the file does not hold.
TEST_F(ReaderTest, NoSignatureIsFoundAcrossTheSeamAtTheStartOfTheFile) {
    // The last window starts at size - 64, here 1 to 56. From size 121 on its first byte would
    // overwrite the planted bytes, and at 124 it would be byte 60, making a genuine signature; at
    // 64 there is no earlier window to read.
    for (std::size_t size = 65; size <= 120; ++size) {
        std::vector<uint8_t> bytes(size, 'x');
        bytes[57] = 0x50;
        bytes[58] = 0x4B;
        bytes[59] = 0x05;
        bytes[size - 64] = 0x06;
        Open(bytes);
        EXPECT_EQ(e_.StatusCode, ecNotZipFile) << "size " << size;
        EXPECT_EQ(e_.EndRecordPos, -1) << "size " << size;
    }
}

TEST_F(ReaderTest, OpeningAMissingArchiveChangesNothing) {
    Open(ArchiveBuilder().AddStored("A", "a").Build());
    ASSERT_EQ(e_.StatusCode, 0);
    int64_t found = e_.EndRecordPos;
    CloseArchive(e_);
    // The archive was opened and closed before, so there is an old position and name to compare: a
    // failed open changes the status but leaves both as they were.
    OpenArchive(e_, PathString(dir_.File("MISSING.ZIP")));
    EXPECT_EQ(e_.StatusCode, dos::kFileNotFound);
    EXPECT_EQ(e_.EndRecordPos, found);
    EXPECT_EQ(ArchiveName(e_).Str(), dir_.File("A.ZIP"));
    EXPECT_FALSE(e_.ArchiveFile.IsOpen());
    // A missing directory is told apart from a missing file by its own DOS error code.
    OpenArchive(e_, PathString(dir_.File("NODIR/A.ZIP")));
    EXPECT_EQ(e_.StatusCode, dos::kPathNotFound);
}

TEST_F(ReaderTest, EveryMemberIsListedInCentralDirectoryOrder) {
    Open(ArchiveBuilder().AddStored("Z.TXT", "z").AddStored("DOC/A.TXT", "a").AddStored("M", "").Build());
    Scan();
    ASSERT_EQ(e_.StatusCode, 0);
    EXPECT_EQ(Names(), (std::vector<std::string>{"Z.TXT", "DOC/A.TXT", "M"}));
    EXPECT_EQ(list_.Count, 3u);
    for (EntryNode* n = list_.Head; n != nullptr; n = n->Next) {
        // Without any specification every member counts as selected. The pointers are null because
        // these members have neither comment nor extra field.
        EXPECT_TRUE(n->Selected);
        EXPECT_EQ(n->Comment, nullptr);
        EXPECT_EQ(n->Extra, nullptr);
    }
    // A second scan (the end record is known now, so it only seeks) reads the same.
    FreeEntryList(list_);
    Scan();
    EXPECT_EQ(e_.StatusCode, 0);
    EXPECT_EQ(list_.Count, 3u);
}

TEST_F(ReaderTest, TheSpecificationsSelectTheMembers) {
    // The pattern has no directory part and ignores case, so it also takes doc/a.txt and leaves
    // only B.DOC out.
    AddSpecs({"*.TXT"});
    Open(ArchiveBuilder().AddStored("Z.TXT", "z").AddStored("B.DOC", "b").AddStored("doc/a.txt", "a").Build());
    Scan();
    ASSERT_EQ(e_.StatusCode, 0);
    EXPECT_EQ(Names(), (std::vector<std::string>{"Z.TXT", "doc/a.txt"}));  // stored names unconverted
}

TEST_F(ReaderTest, NoMatchingMemberOrNoMemberAtAllIs19906) {
    AddSpecs({"*.EXE"});
    Open(ArchiveBuilder().AddStored("A.TXT", "a").Build());
    Scan();
    // The status is the sum of the code and its class; the test's name gives the number it comes
    // to.
    EXPECT_EQ(e_.StatusCode, ecNoMatchingFiles + EntryClass);
    EXPECT_EQ(list_.Head, nullptr);
    CloseArchive(e_);
    // With "*.EXE" gone, every member would be selected, so the second error can come only from an
    // archive that has no members.
    FreeSpecList(specs_);
    Open(ArchiveBuilder().Build());
    ASSERT_EQ(e_.StatusCode, 0);
    Scan();
    EXPECT_EQ(e_.StatusCode, ecNoMatchingFiles + EntryClass);
}

TEST_F(ReaderTest, TheCentralHeaderHoldsEveryFieldFromItsOffset) {
    uint8_t bytes[CentralHeader::kSize];
    // Each byte holds its offset plus one, so a field read from a wrong place gives a wrong value.
    // NameLength, for example, is expected at offset 24, where the bytes 0x19 and 0x1A give
    // 0x1A19, low byte first.
    for (std::size_t i = 0; i < sizeof bytes; ++i) bytes[i] = static_cast<uint8_t>(i + 1);
    CentralHeader h = ParseCentralHeader(bytes);
    EXPECT_EQ(h.VersionMadeBy, 0x0201);
    EXPECT_EQ(h.VersionNeeded, 0x0403);
    EXPECT_EQ(h.Flags, 0x0605);
    EXPECT_EQ(h.Method, 0x0807);
    EXPECT_EQ(h.ModTime, 0x0A09);
    EXPECT_EQ(h.ModDate, 0x0C0B);
    EXPECT_EQ(h.Crc32, 0x100F0E0Du);
    EXPECT_EQ(h.CompressedSize, 0x14131211u);
    EXPECT_EQ(h.UncompressedSize, 0x18171615u);
    EXPECT_EQ(h.NameLength, 0x1A19);
    EXPECT_EQ(h.ExtraLength, 0x1C1B);
    EXPECT_EQ(h.CommentLength, 0x1E1D);
    EXPECT_EQ(h.DiskNumberStart, 0x201F);
    EXPECT_EQ(h.InternalAttributes, 0x2221);
    EXPECT_EQ(h.ExternalAttributes, 0x26252423u);
    EXPECT_EQ(h.LocalHeaderOffset, 0x2A292827u);

    // The same bytes serve all three parsers. Each starts behind the signature, so offsets are
    // four less than those counted from the start of the record.
    EndRecord r = ParseEndRecord(bytes);
    EXPECT_EQ(r.DiskNumber, 0x0201);
    EXPECT_EQ(r.TotalEntries, 0x0807);
    EXPECT_EQ(r.CentralDirSize, 0x0C0B0A09u);
    EXPECT_EQ(r.CentralDirOffset, 0x100F0E0Du);
    EXPECT_EQ(r.CommentLength, 0x1211);

    LocalHeader l = ParseLocalHeader(bytes);
    EXPECT_EQ(l.Method, 0x0605);
    EXPECT_EQ(l.NameLength, 0x1817);
    EXPECT_EQ(l.ExtraLength, 0x1A19);
}

TEST_F(ReaderTest, ALongNameIsCutAndTheFollowingFieldsAreStillReadRight) {
    std::string longName(100, 'N');
    // The mark at index 78 shows that exactly 79 bytes are kept, neither 78 nor 80.
    longName[78] = 'L';  // the last character kept
    Member first = testing::StoredMember(longName, Bytes("first data"));
    // The extra field lies between name and comment. The reader must pass the 21 name bytes it
    // does not keep and these 7 before the comment, or the comment and the second header come out
    // wrong.
    first.Extra = {1, 2, 3, 4, 5, 6, 7};
    first.Comment = "first comment";
    Member second = testing::StoredMember("SECOND.TXT", Bytes("second"));
    second.Comment = "2nd";
    Open(ArchiveBuilder().Add(first).Add(second).Build());
    SetFlags(e_, ofFileComments);
    Scan();
    ASSERT_EQ(e_.StatusCode, 0);
    ASSERT_EQ(list_.Count, 2u);
    EXPECT_EQ(list_.Head->Name.Str(), longName.substr(0, 79));
    // The header keeps the stored length of 100 although the name is cut, since the length is
    // needed to find what follows.
    EXPECT_EQ(list_.Head->Header.NameLength, 100);
    EXPECT_EQ(CommentOf(list_.Head), "first comment");
    EXPECT_EQ(list_.Tail->Name.Str(), "SECOND.TXT");
    EXPECT_EQ(CommentOf(list_.Tail), "2nd");

    // The local header reader leaves the position at the member's data.
    for (EntryNode* n = list_.Head; n != nullptr; n = n->Next) {
        // ReadLocalHeader expects the position behind the four-byte signature, hence the offset
        // plus 4.
        ASSERT_EQ(SeekTo(e_.ArchiveFile, n->Header.LocalHeaderOffset + 4), 0);
        LocalHeader local;
        PathString name;
        ASSERT_EQ(ReadLocalHeader(e_, local, name), 0);
        EXPECT_EQ(name, n->Name);
        // The members are stored, so the compressed bytes are the contents and can be compared
        // directly.
        std::string data(n->Header.CompressedSize, '\0');
        ASSERT_EQ(ReadBlock(e_.ArchiveFile, data.data(), n->Header.CompressedSize), 0);
        EXPECT_EQ(data, n == list_.Head ? "first data" : "second");
    }
}

// Whether a member is a directory entry is told by the last byte of its whole stored
// name, up to a NUL, wherever the cut to 79 bytes falls; the fields after a long name
// are still read from the right positions.
TEST_F(ReaderTest, TheWholeStoredNameTellsADirectoryEntry) {
    // Pairs a stored name with the expected answer. Names with a NUL inside are built with an
    // explicit length, as a plain literal would end at the NUL.
    struct Case {
        std::string Stored;
        bool Directory;
    };
    const std::string n300(300, 'N');
    const std::vector<Case> cases = {
        {"DOC/", true},
        {"DOC\\", true},
        {"DOC", false},
        {"", false},
        {"/", true},
        {std::string(78, 'A') + "/B.TXT", false},      // the cut ends in `/`, the name does not
        {n300 + "/", true},                            // a separator beyond the kept bytes
        {n300 + "/" + std::string("\0X", 2), true},   // a NUL beyond them ends the name
        {std::string("DIR/\0X.TXT", 9), true},        // a NUL within them ends it
        {n300 + std::string("\0/", 2), false},        // the separator after the NUL counts not
        {std::string("\0/", 2), false},
    };
    ArchiveBuilder archive;
    for (const Case& c : cases) {
        Member m = testing::StoredMember(c.Stored, Bytes("x"));
        // A comment on each member shows that the whole name was passed, whatever its length and
        // wherever a NUL stands in it.
        m.Comment = "c";
        archive.Add(m);
    }
    Open(archive.AddStored("LAST.TXT", "last").Build());
    SetFlags(e_, ofFileComments);
    Scan();
    ASSERT_EQ(e_.StatusCode, 0);
    // Must be fatal: the loop below follows Next once per case without testing for null.
    ASSERT_EQ(list_.Count, cases.size() + 1);
    const EntryNode* node = list_.Head;
    for (const Case& c : cases) {
        // The message shows the first 20 bytes and the full length, enough to tell the long names
        // apart.
        EXPECT_EQ(node->DirectoryEntry, c.Directory) << c.Stored.substr(0, 20) << "... of " << c.Stored.size();
        EXPECT_EQ(CommentOf(node), "c");
        node = node->Next;
    }
    EXPECT_EQ(node->Name.Str(), "LAST.TXT");
    EXPECT_FALSE(node->DirectoryEntry);
}

// A name that the end of the archive cuts off is read as far as it goes: the directory
// note comes from what is there, and the scan fails at the next record as before.
TEST_F(ReaderTest, ANameCutOffByTheEndOfTheArchiveEndsTheScanWith100) {
    std::vector<uint8_t> bytes = ArchiveBuilder().AddStored(std::string(200, 'N') + "/", "x").Build();
    // Counts back from the end: 22 bytes of end record, then the only central header of 46 bytes
    // with its name of 201.
    std::size_t central = bytes.size() - 22 - (46 + 201);
    bytes.resize(central + 46 + 150);  // inside the name, past the first 79 bytes
    // Written and opened by hand, as OpenArchive would refuse a file whose end record has been cut
    // away.
    dir_.Write("A.ZIP", bytes);
    uint8_t* comment = nullptr;
    CentralHeader header;
    PathString name;
    // Preset to the opposite of the expected answer, so the check fails if the reader leaves it
    // unset. The closing separator is byte 201 and only 150 are there, so the name does not count
    // as a directory.
    bool directory = true;
    // Refers to the engine's own file, which ReadCentralHeader reads from and TearDown closes.
    FileHandle& file = e_.ArchiveFile;
    ASSERT_EQ(OpenForRead(file, dir_.File("A.ZIP")), 0);
    ASSERT_EQ(SeekTo(file, static_cast<int64_t>(central) + 4), 0);
    EXPECT_EQ(ReadCentralHeader(e_, header, name, comment, directory), 0);
    EXPECT_FALSE(directory);
    EXPECT_EQ(name.Str(), std::string(79, 'N'));
    int64_t position = 0;
    ASSERT_EQ(FilePosition(file, position), 0);
    // The position is now 51 bytes beyond the end of the file. That alone is no error; the next
    // read, of a signature, is where the loss shows.
    EXPECT_EQ(position, static_cast<int64_t>(central) + 46 + 201) << "past the whole name, as a skip would be";
    uint8_t signature[4];
    EXPECT_EQ(ReadSignature(e_, signature), dos::kShortRead);
}

// Flag bit 11: the name is UTF-8, and the cut to 79 bytes keeps whole characters.
TEST_F(ReaderTest, AUtf8NameIsCutBetweenCharactersAndACodePageNameByBytes) {
    const std::string euro = "\xE2\x82\xAC";
    const std::string split = std::string(78, 'A') + euro + "B";  // the cut falls into the euro sign
    const std::string whole = std::string(76, 'A') + euro + "B";  // 80 bytes: the cut falls after the euro sign
    const std::string exact = std::string(76, 'A') + euro;        // 79 bytes: nothing is cut
    const std::string invalid = "A\xE2\x82";                      // stored so, not cut: kept as it is
    Member utf8Split = testing::StoredMember(split, Bytes("1"));
    // 0x0800 is bit 11 of the flags. The same bytes are added again without it, so the flag is all
    // that makes the difference.
    utf8Split.Flags = 0x0800;
    Member utf8Whole = testing::StoredMember(whole, Bytes("2"));
    utf8Whole.Flags = 0x0800;
    Member utf8Exact = testing::StoredMember(exact, Bytes("3"));
    utf8Exact.Flags = 0x0800;
    Member utf8Invalid = testing::StoredMember(invalid, Bytes("4"));
    utf8Invalid.Flags = 0x0800;
    Open(ArchiveBuilder()
             .Add(utf8Split)
             .Add(testing::StoredMember(split, Bytes("5")))
             .Add(utf8Whole)
             .Add(utf8Exact)
             .Add(utf8Invalid)
             .Build());
    Scan();
    ASSERT_EQ(e_.StatusCode, 0);
    // The flagged name loses the started euro sign and ends after 78 letters, while the unflagged
    // one keeps 79 bytes, including the first byte of the sign. The third name drops its "B", and
    // the last two come back unchanged, even the one that ends in a broken character.
    EXPECT_EQ(Names(), (std::vector<std::string>{std::string(78, 'A'), split.substr(0, 79), whole.substr(0, 79), exact,
                                                 invalid}));
}

TEST_F(ReaderTest, SpecificationsTypedInUtf8MatchEachMemberInTheFormOfItsName) {
    Member flagged = testing::StoredMember("\xE2\x82\xAC_for.txt", Bytes("e"));
    flagged.Flags = 0x0800;
    Member cafeUtf8 = testing::StoredMember("CAF\xC3\x89.TXT", Bytes("u"));
    cafeUtf8.Flags = 0x0800;
    Open(ArchiveBuilder()
             .Add(flagged)
             .Add(cafeUtf8)
             .Add(testing::StoredMember("CAF\x90.TXT", Bytes("c")))
             .Add(testing::StoredMember("CAF\xC3\x89.TXT", Bytes("b")))  // UTF-8 bytes without the flag
             .Build());
    // A typed specification is compared in UTF-8 with flagged names and in the code page with the
    // others. The typed É therefore finds both its UTF-8 form and the single byte 0x90.
    ASSERT_TRUE(AddTypedSpec("\xE2\x82\xAC*.*", HostCharset::Utf8, specs_));
    ASSERT_TRUE(AddTypedSpec("CAF\xC3\x89.TXT", HostCharset::Utf8, specs_));
    Scan();
    ASSERT_EQ(e_.StatusCode, 0);
    // The fourth member is missing: without the flag its bytes C3 and 89 are two code page
    // characters, not an É.
    EXPECT_EQ(Names(), (std::vector<std::string>{"\xE2\x82\xAC_for.txt", "CAF\xC3\x89.TXT", "CAF\x90.TXT"}));
}

TEST_F(ReaderTest, ALocalHeaderCutOffIs100) {
    auto bytes = ArchiveBuilder().AddStored("A", "a").Build();
    Open(bytes);
    // Ten bytes are too few for the fixed part of a local header. The second seek goes beyond the
    // end of the file, which succeeds, so there too the error comes from the read.
    ASSERT_EQ(SeekTo(e_.ArchiveFile, static_cast<int64_t>(bytes.size()) - 10), 0);
    LocalHeader local;
    PathString name;
    EXPECT_EQ(ReadLocalHeader(e_, local, name), dos::kShortRead);
    ASSERT_EQ(SeekTo(e_.ArchiveFile, static_cast<int64_t>(bytes.size()) + 1000), 0);
    EXPECT_EQ(ReadLocalHeader(e_, local, name), dos::kShortRead);
}

// Reads a little-endian 32-bit value from an archive image, such as the directory offset in the
// end record.
uint32_t Le32At(const std::vector<uint8_t>& b, std::size_t at) { return ReadLe32(b.data() + at); }

TEST_F(ReaderTest, ACutOffCentralDirectoryIs100) {
    // The directory offset points at a central header cut off by the end of the file.
    {
        // The archive comment plays the cut-off directory: a central header signature with 6 bytes
        // behind it, at the very end of the file.
        std::string tail = std::string("PK\x01\x02", 4) + "abcdef";
        auto bytes = ArchiveBuilder().AddStored("A", "a").ArchiveComment(tail).Build();
        std::size_t end = bytes.size() - tail.size() - 22;
        uint32_t offset = static_cast<uint32_t>(bytes.size() - tail.size());
        // The directory offset is at byte 16 of the end record, low byte first; it now points at
        // the comment.
        for (int i = 0; i < 4; ++i) bytes[end + 16 + i] = static_cast<uint8_t>(offset >> (8 * i));
        Open(bytes);
        Scan();
        EXPECT_EQ(e_.StatusCode, dos::kShortRead);
        FreeEntryList(list_);
        CloseArchive(e_);
    }
    // The second central header's extra field runs past the end record and the file.
    {
        auto bytes = ArchiveBuilder().AddStored("A", "a").AddStored("B", "b").Build();
        std::size_t end = bytes.size() - 22;
        std::size_t central = Le32At(bytes, end + 16);
        // The first central header takes 46 bytes and its one-letter name one more. The check
        // below makes sure that a header really starts there before it is patched.
        std::size_t secondHeader = central + 46 + 1;
        ASSERT_EQ(bytes[secondHeader], 0x50);
        // Bytes 30 and 31 are the length of the extra field, now 255, with only the 22 bytes of
        // the end record left behind the name. B's header and name are whole, so B is still listed
        // before the next read fails.
        bytes[secondHeader + 30] = 0xFF;
        bytes[secondHeader + 31] = 0x00;
        Open(bytes);
        Scan();
        EXPECT_EQ(e_.StatusCode, dos::kShortRead);
        EXPECT_EQ(list_.Count, 2u);  // the members read so far
        FreeEntryList(list_);
        CloseArchive(e_);
    }
    // The directory offset lies beyond the end of the file.
    {
        // The offset is used for a seek, which succeeds; reading the first signature there fails.
        Open(ArchiveBuilder().AddStored("A", "a").CentralDirOffset(100000).Build());
        Scan();
        EXPECT_EQ(e_.StatusCode, dos::kShortRead);
    }
}

TEST_F(ReaderTest, AnUnknownSignatureInTheDirectoryIsAFormatError) {
    std::vector<uint8_t> zip64 = {0x50, 0x4B, 0x06, 0x06};
    // 56 bytes is the size of a complete ZIP64 end record without extensible data, so the error
    // comes from its signature and not from a short read.
    zip64.resize(56, 0);
    Open(ArchiveBuilder().AddStored("A", "a").DirectoryTrailer(zip64).Build());
    Scan();
    EXPECT_EQ(e_.StatusCode, ecFormatError);
    // The members read before the error stay in the list, which the caller must still free.
    EXPECT_EQ(Names(), std::vector<std::string>{"A"});
    FreeEntryList(list_);
    CloseArchive(e_);

    // Even a signature known elsewhere in a ZIP file, that of a local header, is refused inside
    // the directory.
    Open(ArchiveBuilder().AddStored("A", "a").DirectoryTrailer({0x50, 0x4B, 0x03, 0x04, 0, 0}).Build());
    Scan();
    EXPECT_EQ(e_.StatusCode, ecFormatError);
}

// Adds an archive with comments on three levels: on the archive, on a selected member and on one
// that is not selected.
class CommentTest : public ReaderTest {
protected:
    // "*.TXT" keeps A with a comment and C without one, and drops B, which has one. Flags are left
    // to the test, to be set before its scan.
    void OpenCommented() {
        Member a = testing::StoredMember("A.TXT", Bytes("a"));
        a.Comment = "alpha";
        Member b = testing::StoredMember("B.DOC", Bytes("b"));
        b.Comment = "beta, not selected";
        Member c = testing::StoredMember("C.TXT", Bytes("c"));
        AddSpecs({"*.TXT"});
        Open(ArchiveBuilder().Add(a).Add(b).Add(c).ArchiveComment("archive note").Build());
        ASSERT_EQ(e_.StatusCode, 0);
        // Counted after the specification is added and the archive opened, so later differences
        // come from the scan alone.
        scanBlocks_ = HeapBlocksInUse();
    }
    std::size_t scanBlocks_ = 0;
};

TEST_F(CommentTest, WithFileCommentsSetOnlyKeptMembersHoldABlock) {
    OpenCommented();
    SetFlags(e_, ofFileComments);
    Scan();
    ASSERT_EQ(e_.StatusCode, 0);
    ASSERT_EQ(Names(), (std::vector<std::string>{"A.TXT", "C.TXT"}));
    EXPECT_EQ(CommentOf(list_.Head), "alpha");
    EXPECT_EQ(list_.Tail->Comment, nullptr);
    // B's comment and the block used for the archive comment must both be gone by the end of the
    // scan, or the count would be higher.
    EXPECT_EQ(HeapBlocksInUse(), scanBlocks_ + 2 + 1);  // two nodes, one comment
}

TEST_F(CommentTest, WithFileCommentsClearNoCommentIsRead) {
    OpenCommented();
    Scan();
    ASSERT_EQ(e_.StatusCode, 0);
    ASSERT_EQ(list_.Count, 2u);
    EXPECT_EQ(list_.Head->Comment, nullptr);
    // The header still tells the length of 5, so a null comment pointer does not mean that the
    // archive holds no comment.
    EXPECT_EQ(list_.Head->Header.CommentLength, 5);
    EXPECT_EQ(HeapBlocksInUse(), scanBlocks_ + 2);
}

TEST_F(CommentTest, TheArchiveCommentReachesTheHookOnlyWhenAskedFor) {
    // Copies what the hook was given, since the text's block is released before the scan returns.
    struct Call {
        std::string Name;
        bool Null;
        std::string Comment;
        uint16_t Length;
        uint32_t ListedBefore;
    };
    std::vector<Call> calls;
    // Set before the archive is opened: opening keeps the hook, and it is the scan that calls it,
    // once each time.
    e_.OnArchiveOpened = [&](const PathString& name, const uint8_t* text, uint16_t n) {
        calls.push_back({name.Str(), text == nullptr,
                         text ? std::string(reinterpret_cast<const char*>(text), n) : "", n, list_.Count});
    };
    OpenCommented();
    SetFlags(e_, ofArchiveComment);
    Scan();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].Name, dir_.File("A.ZIP"));
    EXPECT_FALSE(calls[0].Null);
    EXPECT_EQ(calls[0].Comment, "archive note");
    EXPECT_EQ(calls[0].Length, 12);
    EXPECT_EQ(calls[0].ListedBefore, 0u);  // before the first central header

    FreeEntryList(list_);
    // With the flag clear the hook is still called, so the archive can be announced, but it gets
    // null and length 0.
    ClearFlags(e_, ofArchiveComment);
    Scan();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_TRUE(calls[1].Null);
    EXPECT_EQ(calls[1].Length, 0);
    EXPECT_EQ(HeapBlocksInUse(), scanBlocks_ + 2);  // the comment block went back
}

TEST_F(ReaderTest, AnArchiveWithoutCommentGivesTheHookNullAndZero) {
    bool called = false;
    e_.OnArchiveOpened = [&](const PathString&, const uint8_t* text, uint16_t n) {
        called = true;
        EXPECT_EQ(text, nullptr);
        EXPECT_EQ(n, 0);
    };
    Open(ArchiveBuilder().AddStored("A", "a").Build());
    // Even with the flag set, an empty comment is passed as null, so a hook has to test the
    // pointer before using it.
    SetFlags(e_, ofArchiveComment);
    Scan();
    EXPECT_EQ(e_.StatusCode, 0);
    EXPECT_TRUE(called);
}

TEST_F(ReaderTest, AnArchiveCommentCutOffIs100AndTheHookIsNotCalled) {
    bool called = false;
    e_.OnArchiveOpened = [&](const PathString&, const uint8_t*, uint16_t) { called = true; };
    // The end record promises 50 bytes where 5 follow. The flag for archive comments is not set,
    // so the comment is read in any case and the flag decides only what the hook receives.
    Open(ArchiveBuilder().AddStored("A", "a").ArchiveComment("short").EndCommentLength(50).Build());
    Scan();
    EXPECT_EQ(e_.StatusCode, dos::kShortRead);
    EXPECT_FALSE(called);
}

TEST_F(CommentTest, NoMemoryForTheArchiveCommentIs8) {
    OpenCommented();
    bool called = false;
    e_.OnArchiveOpened = [&](const PathString&, const uint8_t*, uint16_t) { called = true; };
    // A budget equal to the bytes in use leaves nothing to allocate, so the first request of the
    // scan fails: the block for the archive comment, before the hook and any member.
    SetHeapBudget(HeapBytesInUse());
    Scan();
    EXPECT_EQ(e_.StatusCode, dos::kInsufficientMemory);
    EXPECT_FALSE(called);
    EXPECT_EQ(list_.Head, nullptr);
}

TEST_F(CommentTest, NoMemoryForAFileCommentIs8) {
    OpenCommented();
    SetFlags(e_, ofFileComments);
    // The limit counts requests from here on, so the second one, for A's comment, is refused.
    SetHeapRequestLimit(1);  // the archive comment only
    Scan();
    EXPECT_EQ(e_.StatusCode, dos::kInsufficientMemory);
    EXPECT_EQ(list_.Head, nullptr);
}

TEST_F(CommentTest, NoMemoryForANodeIs8AndItsCommentGoesBack) {
    OpenCommented();
    SetFlags(e_, ofFileComments);
    SetHeapRequestLimit(2);  // the archive comment and A's comment, but not A's node
    Scan();
    EXPECT_EQ(e_.StatusCode, dos::kInsufficientMemory);
    EXPECT_EQ(list_.Head, nullptr);
    // The comment is allocated before its node. When the node fails, no list entry owns the
    // comment yet, so the scan itself has to release it.
    EXPECT_EQ(HeapBlocksInUse(), scanBlocks_);
}

TEST_F(ReaderTest, NoMemoryForALaterNodeKeepsTheNodesBefore) {
    Open(ArchiveBuilder().AddStored("A", "a").AddStored("B", "b").AddStored("C", "c").Build());
    // With no comments the nodes are the only requests: A and B get theirs and C is refused.
    // Unlike the failures above, the list is not empty afterwards and remains to be freed.
    SetHeapRequestLimit(2);
    Scan();
    EXPECT_EQ(e_.StatusCode, dos::kInsufficientMemory);
    EXPECT_EQ(Names(), (std::vector<std::string>{"A", "B"}));
}

// 65,536 members would wrap a 16-bit count to 0 and read as "no matching files".
TEST_F(ReaderTest, SixtyFiveThousandFiveHundredThirtySixMembersAreAFullList) {
    ArchiveBuilder builder;
    // One more than the 16-bit entry count of the end record can express, so the scan must go by
    // the headers it meets and keep a wider count.
    const uint32_t count = 65536;
    for (uint32_t i = 0; i < count; ++i) builder.AddStored("F" + std::to_string(i), std::vector<uint8_t>{});
    Open(builder.Build());
    ASSERT_EQ(e_.StatusCode, 0);
    Scan();
    EXPECT_EQ(e_.StatusCode, 0);
    EXPECT_EQ(list_.Count, count);
    ASSERT_NE(list_.Head, nullptr);
    EXPECT_EQ(list_.Head->Name.Str(), "F0");
    // Checking both ends shows that the whole run was linked in order, not just counted.
    EXPECT_EQ(list_.Tail->Name.Str(), "F65535");
}

TEST_F(ReaderTest, FreeEntryListReleasesNodesAndCommentsAndEmptiesTheList) {
    Member a = testing::StoredMember("A", Bytes("a"));
    a.Comment = std::string(300, 'k');
    Open(ArchiveBuilder().Add(a).AddStored("B", "b").Build());
    SetFlags(e_, ofFileComments);
    Scan();
    ASSERT_EQ(e_.StatusCode, 0);
    // Two nodes and the one comment of 300 bytes; neither opening nor scanning leaves any other
    // block.
    EXPECT_EQ(HeapBlocksInUse(), blocksBefore_ + 3);
    FreeEntryList(list_);
    // Clearing the pointers and the count makes the list ready for another scan without a new
    // init, as the tests with several rounds need.
    EXPECT_EQ(list_.Head, nullptr);
    EXPECT_EQ(list_.Tail, nullptr);
    EXPECT_EQ(list_.Count, 0u);
    EXPECT_EQ(HeapBlocksInUse(), blocksBefore_);
}

}  // namespace
}  // namespace drelvan
