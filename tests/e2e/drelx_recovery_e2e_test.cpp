// drelx on archives that are not whole: self-extracting layouts read with their
// offsets corrected (1), truncated archives and damaged central directories read
// from their local headers (2, every intact member tested or extracted and the lost
// ones named), damaged member data (2); and every legacy method, from archives built
// here and from the corpus of the era.

#include "e2e/drelx_e2e_support.h"
#include "fixtures/implode_encoder.h"
#include "fixtures/reduce_encoder.h"
#include "fixtures/shrink_encoder.h"
#include "fixtures/zlib_deflate.h"

namespace drelvan::testing {
namespace {

// Moves, cuts or alters archives in known places and checks what drelx still gets from them, then
// feeds it undamaged archives packed with older methods. The layout and damage tests start from
// the same four stored members, find a header by its signature and work from that offset, so each
// knows which members must survive and which message must appear. The corpus tests compare drelx
// with an independent directory reader and with drelvan's own extraction, and are skipped when the
// corpus is absent.
std::vector<uint8_t> FourMembers() {
    ArchiveBuilder b;
    b.AddStored("ONE.TXT", "first member\n").AddStored("TWO.TXT", "second member\n");
    b.AddStored("DIR/THREE.TXT", "third member\n").AddStored("FOUR.TXT", std::string(5000, '4'));
    return b.Build();
}

// Where the local header of the member named name starts.
std::size_t LocalHeaderOf(const std::vector<uint8_t>& archive, const std::string& name) {
    // A local header has 30 fixed bytes with the name behind them: the signature is at 0 and the
    // name's length at 26. Comparing the length first means the name is only built where a header
    // with a fitting length was found.
    for (std::size_t at = 0; at + 30 < archive.size(); ++at) {
        if (Le(archive, at, 4) == 0x04034B50 && Le(archive, at + 26, 2) == name.size() &&
            std::string(archive.begin() + static_cast<long>(at + 30), archive.begin() + static_cast<long>(at + 30 + name.size())) ==
                name) {
            return at;
        }
    }
    // Marks the test as failed without ending it; the caller goes on with offset 0.
    ADD_FAILURE() << name << " not found";
    return 0;
}

TEST(DrelxRecovery, ASelfExtractingLayoutIsReadWithItsOffsetsCorrected) {
    TempDir dir;
    const std::vector<uint8_t> archive = FourMembers();
    // The archive is moved up by 4096 bytes while its recorded offsets stay as they were, so each
    // falls 4096 short of its target. The stub fills only the start of that space and the rest
    // stays zero.
    std::vector<uint8_t> sfx(4096 + archive.size(), 0);
    const std::string stub = "MZ a DOS program that extracts the archive behind it";
    std::copy(stub.begin(), stub.end(), sfx.begin());
    std::copy(archive.begin(), archive.end(), sfx.begin() + 4096);
    dir.Write("SETUP.EXE", sfx);
    const RunResult test = RunDrelx(dir, {"-t", "SETUP.EXE"});
    EXPECT_EQ(test.ExitCode, 1) << Describe(test);
    EXPECT_NE(test.Errors.find("SETUP.EXE: warning: 4096 bytes stand before the archive"), std::string::npos)
        << Describe(test);
    EXPECT_NE(test.Errors.find("no errors in 4 members"), std::string::npos) << Describe(test);
    // The q option quiets the run but does not change its status: the corrected offsets still end
    // it with 1.
    const RunResult extract = RunDrelx(dir, {"-q", "SETUP.EXE", "-d", "out"});
    EXPECT_EQ(extract.ExitCode, 1) << Describe(extract);
    EXPECT_EQ(TextOf(dir.File("out/DIR/THREE.TXT")), "third member\n");
    EXPECT_EQ(TextOf(dir.File("out/FOUR.TXT")), std::string(5000, '4'));

    // A program before an archive whose offsets count from the file's start: no correction.
    ArchiveBuilder adjusted;
    adjusted.Prefix(std::vector<uint8_t>(stub.begin(), stub.end())).AddStored("X.TXT", "x");
    dir.Write("ADJUSTED.EXE", adjusted.Build());
    const RunResult clean = RunDrelx(dir, {"-tq", "ADJUSTED.EXE"});
    EXPECT_EQ(clean.ExitCode, 0) << Describe(clean);
    EXPECT_EQ(clean.Errors, "");
}

// One place to cut the archive and what must come of it. Lost is empty where the cut leaves no
// member that can be named as lost.
struct CutCase {
    const char* What;
    std::size_t Keep;  // bytes of the archive kept
    std::vector<std::string> Recovered;
    std::string Lost;  // a member named as lost, or empty
};

TEST(DrelxRecovery, TruncatedArchivesGiveBackEveryIntactMember) {
    const std::vector<uint8_t> whole = FourMembers();
    const std::size_t four = LocalHeaderOf(whole, "FOUR.TXT");
    const std::size_t three = LocalHeaderOf(whole, "DIR/THREE.TXT");
    std::size_t central = 0;
    // Finds the first central directory header by its signature. The bound leaves four bytes to
    // read, since Le throws past the end. None of the stored texts contains the signature, so the
    // first hit is the real one.
    for (std::size_t at = 0; at + 4 <= whole.size(); ++at) {
        if (Le(whole, at, 4) == 0x02014B50) {
            central = at;
            break;
        }
    }
    // Each cut also removes the end record, which comes last, so all three give the same first
    // error. The first keeps FOUR.TXT's 30 header bytes, its 8-byte name and 2000 of its 5000 data
    // bytes, enough to name it as lost. The second stops 10 bytes into a header, before the name
    // at offset 30, so nothing can be named. The third leaves every local header and all data
    // whole, so all four members come back.
    const CutCase cases[] = {
        {"inside the last member's data", four + 30 + 8 + 2000, {"ONE.TXT", "TWO.TXT", "DIR/THREE.TXT"}, "FOUR.TXT"},
        {"inside a local header", three + 10, {"ONE.TXT", "TWO.TXT"}, ""},
        {"inside the central directory", central + 60, {"ONE.TXT", "TWO.TXT", "DIR/THREE.TXT", "FOUR.TXT"}, ""},
    };
    for (const CutCase& c : cases) {
        // A new directory for each case, so that files extracted from an earlier cut cannot
        // satisfy the checks of a later one.
        TempDir dir;
        dir.Write("cut.zip", std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<long>(c.Keep)));
        const RunResult test = RunDrelx(dir, {"-t", "cut.zip"});
        EXPECT_EQ(test.ExitCode, 2) << c.What << ": " << Describe(test);
        EXPECT_NE(test.Errors.find("cut.zip: error: no end record: reading the local headers"), std::string::npos)
            << c.What << ": " << Describe(test);
        EXPECT_NE(test.Errors.find("recovered " + std::to_string(c.Recovered.size()) + " member"), std::string::npos)
            << c.What << ": " << Describe(test);
        for (const std::string& name : c.Recovered) {
            EXPECT_NE(test.Errors.find("cut.zip: " + name + ": OK"), std::string::npos) << c.What << ": " << name;
        }
        if (!c.Lost.empty()) {
            EXPECT_NE(test.Errors.find("lost " + c.Lost + ": its data is cut short"), std::string::npos)
                << c.What << ": " << Describe(test);
        }
        const RunResult extract = RunDrelx(dir, {"-q", "cut.zip", "-d", "out"});
        EXPECT_EQ(extract.ExitCode, 2) << c.What << ": " << Describe(extract);
        for (const std::string& name : c.Recovered) {
            EXPECT_TRUE(FileExists(dir.File("out/" + name))) << c.What << ": " << name;
        }
        // ONE.TXT is intact in all three cuts, so its content can be checked whatever the case.
        EXPECT_EQ(TextOf(dir.File("out/ONE.TXT")), "first member\n");
        // The member that was cut short must not leave a partly written temporary file behind.
        EXPECT_TRUE(TemporaryFilesIn(dir.File("out")).empty());
    }
}

TEST(DrelxRecovery, ADamagedCentralDirectoryIsReadFromTheLocalHeadersAndSaidInJson) {
    TempDir dir;
    std::vector<uint8_t> bytes = FourMembers();
    for (std::size_t at = 0; at + 4 <= bytes.size(); ++at) {
        if (Le(bytes, at, 4) == 0x02014B50) {
            bytes[at + 60] ^= 0xFF;  // inside the first central header's name... and its successor's
            bytes[at + 3] = 0x07;    // the first central signature broken
            // Stops at the first record; going on would break the signatures of the later ones
            // too. The end record is left in place, which is why the message speaks of a damaged
            // directory and not of a missing end record.
            break;
        }
    }
    dir.Write("d.zip", bytes);
    const RunResult list = RunDrelx(dir, {"-l", "--json", "d.zip"});
    // The status is 2 although all four members are recovered: the damage itself counts as an
    // error.
    EXPECT_EQ(list.ExitCode, 2) << Describe(list);
    const std::vector<std::string> lines = OutputLines(list.Output);
    // Four member lines and the archive's line. Members keep their order, so DIR/THREE.TXT is at
    // index 2.
    ASSERT_EQ(lines.size(), 5u) << list.Output;
    EXPECT_NE(lines[2].find("\"name\":\"DIR/THREE.TXT\""), std::string::npos);
    EXPECT_NE(lines[4].find("\"members\":4,\"problems\":[\"the central directory is damaged: reading the local "
                            "headers\",\"recovered 4 members from local headers, lost 0\"]"),
              std::string::npos)
        << lines[4];
}

TEST(DrelxRecovery, DamagedDataAndAMissingLocalHeaderAreErrors) {
    TempDir dir;
    std::vector<uint8_t> flipped = FourMembers();
    // Skips the 30 fixed header bytes and the 7-byte name, then 3 bytes of data: the 'o' of
    // "second" becomes 'O'. The length stays the same, so only the checksum can tell.
    flipped[LocalHeaderOf(flipped, "TWO.TXT") + 30 + 7 + 3] ^= 0x20;
    dir.Write("flip.zip", flipped);
    const RunResult r = RunDrelx(dir, {"-t", "flip.zip"});
    EXPECT_EQ(r.ExitCode, 2) << Describe(r);
    EXPECT_NE(r.Errors.find("flip.zip: TWO.TXT: error: bad CRC"), std::string::npos) << Describe(r);
    EXPECT_NE(r.Errors.find("flip.zip: error: errors in 1 of 4 members"), std::string::npos) << Describe(r);

    std::vector<uint8_t> noHeader = FourMembers();
    // Breaks the third byte of the local signature. The central directory is whole and still
    // points here, so drelx reports this one member and goes on to the next instead of reading the
    // archive from its local headers.
    noHeader[LocalHeaderOf(noHeader, "TWO.TXT") + 2] = 0x09;
    dir.Write("nohead.zip", noHeader);
    const RunResult m = RunDrelx(dir, {"-t", "nohead.zip"});
    EXPECT_EQ(m.ExitCode, 2) << Describe(m);
    EXPECT_NE(m.Errors.find("nohead.zip: TWO.TXT: error: its local header is missing"), std::string::npos) << Describe(m);
    EXPECT_NE(m.Errors.find("nohead.zip: FOUR.TXT: OK"), std::string::npos) << Describe(m);
}

// Makes repeatable test data from a fixed seed: a 60-byte sentence over and over, with about one
// byte in 16 replaced by a pseudo-random one. The repeats give the packers matches to find and the
// odd bytes break them up. The multiplication wraps at 32 bits, which is well defined for unsigned
// values.
std::vector<uint8_t> Text(std::size_t size) {
    std::vector<uint8_t> data(size);
    const std::string words = "ZIP archives of the early era held shareware, text and art. ";
    uint32_t x = 7;
    for (std::size_t i = 0; i < size; ++i) {
        // When the top four bits are zero, bits 20 to 27 become the byte, so it can take any value
        // from 0 to 255.
        x = x * 1664525u + 1013904223u;
        data[i] = (x >> 28) == 0 ? static_cast<uint8_t>(x >> 20) : static_cast<uint8_t>(words[i % words.size()]);
    }
    return data;
}

// Every legacy method through drelx (these pass once the decoders of methods 1 to 8
// are in the codec).
TEST(DrelxRecovery, EveryLegacyMethodIsTestedAndExtracted) {
    TempDir dir;
    const std::vector<uint8_t> data = Text(40000);
    ArchiveBuilder b;
    std::vector<std::string> names;
    // Adds one packed member and notes its name for the checks after extraction. All members
    // unpack to the same data, so a single comparison serves them all.
    auto add = [&](const std::string& name, uint16_t method, uint16_t flags, std::vector<uint8_t> packed) {
        Member m;
        m.Name = name;
        m.Method = method;
        m.Flags = flags;
        m.Data = std::move(packed);
        m.Uncompressed = data;
        b.Add(std::move(m));
        names.push_back(name);
    };
    add("SHRUNK.DAT", 1, 0, ShrinkEncode(data));
    for (int factor = 1; factor <= 4; ++factor) {
        // Reduce factors 1 to 4 are methods 2 to 5.
        add("REDUCE" + std::to_string(factor) + ".DAT", static_cast<uint16_t>(1 + factor), 0, ReduceEncode(data, factor));
    }
    // Bit 0 of variant picks the large window and bit 1 the literal tree, so 0 to 3 cover all four
    // combinations and IMPLODE3.DAT has both. The flags and the encoder must get the same pair,
    // because a decoder learns the choice from the flags.
    for (int variant = 0; variant < 4; ++variant) {
        const bool large = (variant & 1) != 0;
        const bool literal = (variant & 2) != 0;
        add("IMPLODE" + std::to_string(variant) + ".DAT", 6, ImplodeFlags(large, literal), ImplodeEncode(data, large, literal));
    }
    // Without zlib the member is left out of the archive and of names alike, so the checks below
    // still agree.
    if (HaveZlib()) add("DEFLATE.DAT", 8, 0, ZlibDeflate(data, 9));
    dir.Write("m.zip", b.Build());
    const RunResult test = RunDrelx(dir, {"-t", "m.zip"});
    EXPECT_EQ(test.ExitCode, 0) << Describe(test);
    const RunResult extract = RunDrelx(dir, {"-q", "m.zip", "-d", "out"});
    EXPECT_EQ(extract.ExitCode, 0) << Describe(extract);
    for (const std::string& name : names) {
        EXPECT_TRUE(FileExists(dir.File("out/" + name)) && ReadFileBytes(dir.File("out/" + name)) == data) << name;
    }
    const RunResult piped = RunDrelx(dir, {"-p", "m.zip", "IMPLODE3.DAT"});
    // A plain true or false with a cut description, so that a failure does not print 40000 bytes
    // twice.
    EXPECT_TRUE(piped.Output == std::string(data.begin(), data.end())) << Describe(piped).substr(0, 300);
}

TEST(DrelxRecovery, EveryCorpusArchiveTestsClean) {
    // Must come before the loop: iterating over an empty path would throw.
    SKIP_WITHOUT_CORPUS();
    TempDir dir;
    for (const auto& entry : std::filesystem::directory_iterator(CorpusDir())) {
        const std::string name = entry.path().filename().string();
        if (entry.path().extension() != ".ZIP") continue;
        const RunResult r = RunDrelx(dir, {"-tq", entry.path().string()});
        EXPECT_EQ(r.ExitCode, 0) << name << ": " << Describe(r);
        // The listing agrees with an independent reading of the central directory.
        const RunResult list = RunDrelx(dir, {"-lq", entry.path().string()});
        const std::vector<DirectoryEntry> entries = ReadDirectory(entry.path().string());
        // With -lq there is one line for each entry, directories included, so the two counts can
        // be compared directly.
        EXPECT_EQ(OutputLines(list.Output).size(), entries.size()) << name;
    }
}

TEST(DrelxRecovery, CorpusArchivesExtractAsDrelvanExtractsThem) {
    SKIP_WITHOUT_CORPUS();
    for (const auto& entry : std::filesystem::directory_iterator(CorpusDir())) {
        const std::string name = entry.path().filename().string();
        if (entry.path().extension() != ".ZIP") continue;
        TempDir byDrelvan;
        // drelvan is given a bare name in its working directory, so the archive is linked there.
        ASSERT_TRUE(LinkCorpusArchive(byDrelvan, name));
        const RunResult dos = RunDrelvan(byDrelvan.Path(), {name});
        ASSERT_EQ(dos.ExitCode, 0) << name << ": " << Describe(dos);
        // Removes the link, not the archive it points to, so that the tree holds only what was
        // extracted.
        std::filesystem::remove(byDrelvan.File(name));
        TempDir byDrelx;
        const RunResult r = RunDrelx(byDrelx, {"-q", entry.path().string()});
        EXPECT_EQ(r.ExitCode, 0) << name << ": " << Describe(r);
        const std::vector<std::string> tree = TreeOf(byDrelvan.Path());
        EXPECT_EQ(TreeOf(byDrelx.Path()), tree) << name;
        for (const std::string& file : tree) {
            // TreeOf ends directories with a slash; they have no content to compare.
            if (file.back() == '/') continue;
            if (!FileExists(byDrelx.File(file))) continue;  // the tree comparison said so
            EXPECT_TRUE(ReadFileBytes(byDrelx.File(file)) == ReadFileBytes(byDrelvan.File(file))) << name << ": " << file;
            EXPECT_EQ(ModificationTime(byDrelx.File(file)), ModificationTime(byDrelvan.File(file))) << name << ": " << file;
        }
    }
}

}  // namespace
}  // namespace drelvan::testing
