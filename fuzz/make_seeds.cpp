// Writes the seed corpora of the fuzz targets into a directory:
//   archive/   small archives: every method the corpus holds, comments, directories,
//              and the hostile shapes of the hostile-archive suite;
//   <decoder>/ raw member data with the decoder fuzzers' header (decoder_input.h).
// Members of the real archives in the corpus folder are used when it is present;
// the seeds are generated at run time and never stored in the project.
//
// Usage: make_seeds OUTDIR
#include <cstdio>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "engine/archive_reader.h"
#include "engine/extraction.h"
#include "fixtures/archive_builder.h"
#include "fixtures/implode_encoder.h"
#include "fixtures/reduce_encoder.h"
#include "fixtures/shrink_encoder.h"
#include "fixtures/temp_dir.h"
#include "fixtures/zlib_deflate.h"
#include "fuzz/decoder_input.h"
#include "select/file_specs.h"

namespace drelvan::testing {
namespace {

namespace fs = std::filesystem;

// Seeds larger than these slow the fuzzers down more than they teach them; they match
// the -max_len that fuzz/run_fuzzers.sh gives each target.
constexpr std::size_t kDecoderSeedLimit = 16 * 1024 - kDecoderHeaderSize;
// CorpusSeeds applies both limits: decoder data is cut to the first, while members that would
// exceed the second are left out of the archive. With the header size taken off, header and data
// together reach at most 16,384 bytes.
constexpr std::size_t kArchiveSeedLimit = 32 * 1024;

// Numbers the seeds separately for each target and makes a directory when its first seed arrives.
// Callers name one target; the copies for the derived targets are made in Write.
class SeedWriter {
public:
    explicit SeedWriter(fs::path root) : root_(std::move(root)) {}

    // Seeds for a decoder must already carry the fuzzers' header, because the tagging below edits
    // a header byte in place. An archive seed ends up as three files: the archive itself and two
    // prefixed copies.
    void Write(const std::string& target, const std::vector<uint8_t>& bytes) {
        WriteOne(target, bytes);
        // Every archive seed goes to the decoding-ahead target too, behind its two bytes
        // of choices: no report refused and none skipped, then the third report refused
        // and every other member skipped.
        if (target == "archive") {
            for (const uint8_t refused : {0, 3}) {
                std::vector<uint8_t> chosen = {refused, static_cast<uint8_t>(refused == 0 ? 0 : 0x55)};
                chosen.insert(chosen.end(), bytes.begin(), bytes.end());
                WriteOne("decode_ahead", chosen);
            }
        }
        // Every decoder seed goes to the differential target too, its method family
        // in the high bits of the header's Options byte.
        static const char* const kFamilies[] = {"stored", "unshrink", "expand", "explode", "inflate"};
        // The index in kFamilies is the number stored in the seed, so reordering the names would
        // change what each tagged seed selects.
        for (uint8_t family = 0; family < 5; ++family) {
            if (target != kFamilies[family] || bytes.size() < kDecoderHeaderSize) continue;
            std::vector<uint8_t> tagged = bytes;
            // The low four bits keep the variant. For example, an explode seed with 0x06 here
            // becomes 0x36, since explode is family 3.
            tagged[7] = static_cast<uint8_t>((tagged[7] & 0x0F) | (family << 4));
            WriteOne("codec_differential", tagged);
        }
    }

    void Report() const {
        for (const auto& [target, count] : counts_) std::printf("%-10s %zu seeds\n", target.c_str(), count);
    }

private:
    void WriteOne(const std::string& target, const std::vector<uint8_t>& bytes) {
        fs::create_directories(root_ / target);
        // A target not seen before starts at count 0, so its first file is 0.seed. Files of an
        // earlier run with the same number are replaced; higher-numbered ones stay in the
        // directory.
        fs::path path = root_ / target / (std::to_string(counts_[target]++) + ".seed");
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        // A failed open is caught here too, as it leaves the stream in an error state.
        if (!out) {
            std::fprintf(stderr, "make_seeds: cannot write %s\n", path.c_str());
            std::exit(1);
        }
    }

    fs::path root_;
    // Seeds written so far per target, which is also the next file number. The map is ordered, so
    // Report prints the targets by name.
    std::map<std::string, std::size_t> counts_;
};

// One member of a real archive: its central header, name and raw data.
struct RawMember {
    CentralHeader Header;
    std::string Name;
    // The compressed bytes as the archive stores them, not decoded.
    std::vector<uint8_t> Data;
};

// Copies the members out of one archive through the engine. An archive that cannot be opened or
// scanned gives an empty result, and a member that cannot be read is left out without stopping the
// others.
std::vector<RawMember> ReadMembers(const std::string& archive) {
    std::vector<RawMember> members;
    Engine e;
    EngineInit(e);
    OpenArchive(e, PathString(archive));
    if (e.StatusCode != 0) return members;
    EntryList list;
    InitEntryList(list);
    // No pattern is added, and an empty list selects every member.
    SpecList specs;
    InitSpecList(specs);
    ScanCentralDirectory(e, list, specs);
    // After a failed scan the loop is skipped rather than the function left, because nodes
    // appended before the failure still have to be freed below.
    for (EntryNode* node = e.StatusCode == 0 ? list.Head : nullptr; node != nullptr; node = node->Next) {
        LocalHeader local;
        PathString localName;
        // The 4 steps over the local header's signature. Reading the local header is needed
        // although its fields go unused: its name and extra field vary in length, and the read
        // leaves the file at the member's data.
        if (SeekTo(e.ArchiveFile, static_cast<int64_t>(node->Header.LocalHeaderOffset) + 4) != 0) continue;
        if (ReadLocalHeader(e, local, localName) != 0) continue;
        RawMember member;
        member.Header = node->Header;
        member.Name = node->Name.Str();
        // The size comes from the central header, since a local header may hold zero when the
        // sizes follow the data.
        member.Data.resize(node->Header.CompressedSize);
        if (ReadBlock(e.ArchiveFile, member.Data.data(), node->Header.CompressedSize) != 0) continue;
        members.push_back(std::move(member));
    }
    FreeEntryList(list);
    CloseArchive(e);
    return members;
}

// Repackages a stored member without decoding it. The original bytes are not known here, so the
// CRC and uncompressed size are copied from the header instead of Uncompressed being filled.
Member AsMember(const RawMember& raw) {
    Member m;
    m.Name = raw.Name;
    m.Method = raw.Header.Method;
    m.Flags = raw.Header.Flags;
    m.VersionNeeded = raw.Header.VersionNeeded;
    m.ModDate = raw.Header.ModDate;
    m.ModTime = raw.Header.ModTime;
    m.Data = raw.Data;
    m.Crc = raw.Header.Crc32;
    m.UncompressedSize = raw.Header.UncompressedSize;
    return m;
}

// The names serve as target directories and must match kFamilies in SeedWriter::Write. Null means
// that no decoder target takes the method, so callers with arbitrary methods must test for it.
const char* DecoderOf(uint16_t method) {
    switch (method) {
        case 0: return "stored";
        case 1: return "unshrink";
        case 2: case 3: case 4: case 5: return "expand";
        case 6: return "explode";
        case 8: return "inflate";
        default: return nullptr;
    }
}

// Gives the header's variant value: methods 2 to 5 become 0 to 3, so method 4 gives 2. An imploded
// member keeps flag bits 1 and 2 in place, giving 0, 2, 4 or 6.
uint8_t VariantOf(const CentralHeader& header) {
    if (header.Method >= 2 && header.Method <= 5) return static_cast<uint8_t>(header.Method - 2);
    if (header.Method == 6) return static_cast<uint8_t>(header.Flags & 6);
    return 0;
}

// Turns each member with a known method into a decoder seed, and gathers the small members of each
// real archive into one reduced archive.
void CorpusSeeds(SeedWriter& seeds, const std::string& corpus) {
    if (corpus.empty()) {
        std::printf("corpus folder absent: seeds from the test tooling only\n");
        return;
    }
    for (const auto& entry : fs::directory_iterator(corpus)) {
        // The comparison is case-sensitive: a file ending in .zip is passed over.
        if (entry.path().extension() != ".ZIP") continue;
        std::vector<RawMember> members = ReadMembers(entry.path().string());
        ArchiveBuilder small;
        std::size_t smallSize = 0;
        for (const RawMember& raw : members) {
            if (const char* decoder = DecoderOf(raw.Header.Method)) {
                // A long member is cut, but the header below still gets its full uncompressed
                // size, so the decoder meets input that ends early.
                std::vector<uint8_t> data(raw.Data.begin(),
                                          raw.Data.begin() + static_cast<std::ptrdiff_t>(std::min(raw.Data.size(), kDecoderSeedLimit)));
                seeds.Write(decoder, MakeDecoderInput(VariantOf(raw.Header), raw.Header.UncompressedSize, data));
            }
            // The 200 stands for the headers of the member about to be added, enough for a name of
            // 54 bytes: 2 * (46 + 54). A member that does not fit is skipped, and a smaller one
            // after it may still go in.
            if (raw.Data.size() <= 6144 && smallSize + raw.Data.size() + 200 <= kArchiveSeedLimit) {
                small.Add(AsMember(raw));
                // Counts the 46-byte central header twice, which overestimates the 30-byte local
                // one. A 5,000-byte member with a 10-byte name adds 5,112.
                smallSize += raw.Data.size() + 2 * (46 + raw.Name.size());
            }
        }
        // Each added member counts at least 92, even when empty, so zero means that none was
        // added.
        if (smallSize > 0) seeds.Write("archive", small.Build());
    }
}

// Makes repeatable, compressible text: the same n and seed give the same bytes on every run.
std::vector<uint8_t> Text(std::size_t n, unsigned seed) {
    std::vector<uint8_t> out;
    const char* words[] = {"the ", "archive ", "member ", "DRELVAN ", "shrunk ", "\r\n", "0123 ", "zip "};
    unsigned x = seed;
    while (out.size() < n) {
        x = x * 1103515245u + 12345u;
        // Takes the word from the higher bits because the low bits of such a generator repeat
        // after short cycles. Seed 1 gives 16838 after the shift, and 16838 % 8 is 6, so the text
        // begins with "0123 ".
        const char* w = words[(x >> 16) % 8];
        out.insert(out.end(), w, w + std::char_traits<char>::length(w));
    }
    // The last word may run past n, so the text is cut to the exact length.
    out.resize(n);
    return out;
}

// Needs zlib, so callers check HaveZlib first.
Member Deflated(const std::string& name, const std::vector<uint8_t>& bytes, int level, int strategy = 0) {
    Member m;
    m.Name = name;
    m.Method = 8;
    m.VersionNeeded = 20;
    m.Data = ZlibDeflate(bytes, level, strategy);
    m.Uncompressed = bytes;
    return m;
}

// Seeds that need no zlib come first, so the early return without it loses only the deflated ones.
void ToolingSeeds(SeedWriter& seeds) {
    // Plain archives.
    seeds.Write("archive", ArchiveBuilder().AddStored("A.TXT", "hello").Build());
    seeds.Write("archive", ArchiveBuilder()
                               .AddStored("DOC/READ.ME", Text(300, 1))
                               .AddStored("DOC/", std::string())
                               .AddStored("EMPTY.TXT", std::string())
                               .ArchiveComment("An archive comment\r\n")
                               .Build());
    {
        Member commented = StoredMember("NOTE.TXT", Text(40, 2));
        commented.Comment = "a file comment";
        Member encrypted = StoredMember("SECRET.TXT", Text(20, 3));
        // Only the flag says encrypted; the data stays plain text.
        encrypted.Flags = 1;
        Member unknown = StoredMember("TOKEN.DAT", Text(20, 4));
        // DecoderOf has no decoder for method 7.
        unknown.Method = 7;
        Member badCrc = StoredMember("BAD.TXT", Text(20, 5));
        badCrc.Crc = 0x12345678;
        seeds.Write("archive", ArchiveBuilder().Add(commented).Add(encrypted).Add(unknown).Add(badCrc).Build());
    }
    // Hostile shapes.
    seeds.Write("archive", ArchiveBuilder()
                               .AddStored("../../ESCAPE.TXT", "x")
                               .AddStored("/ROOT.TXT", "x")
                               .AddStored("\\BACK.TXT", "x")
                               .AddStored("C:DRIVE.TXT", "x")
                               .AddStored("/../\\X/../../Y.TXT", "x")
                               .AddStored(std::string(300, 'N'), "x")
                               .AddStored(std::string("NUL\0BYTE.TXT", 12), "x")
                               .AddStored("CTRL\x01\x1b.TXT", "x")
                               .AddStored("HIGH\xe9\xff.TXT", "x")
                               .Build());
    {
        Member pastEnd = StoredMember("PAST.TXT", Text(10, 6));
        // Far past the end of this tiny archive, yet the offset plus the 4 signature bytes still
        // fits a signed 32-bit number.
        pastEnd.LocalHeaderOffset = 0x7FFFFFF0;
        Member huge = StoredMember("HUGE.TXT", Text(10, 7));
        // Both sizes claim the 32-bit maximum while ten bytes of data are given.
        huge.CompressedSize = 0xFFFFFFFF;
        huge.UncompressedSize = 0xFFFFFFFF;
        seeds.Write("archive", ArchiveBuilder().Add(huge).Add(pastEnd).Build());
        Member intoDirectory = StoredMember("INTO.TXT", Text(10, 8));
        intoDirectory.LocalHeaderOffset = 40;
        seeds.Write("archive", ArchiveBuilder().AddStored("FIRST.TXT", "1").Add(intoDirectory).Build());
        seeds.Write("archive", ArchiveBuilder().AddStored("A.TXT", "a").CentralDirOffset(0x00FFFFFF).Build());
        seeds.Write("archive", ArchiveBuilder().AddStored("A.TXT", "a").EndCommentLength(5000).Build());
        // Two central entries share the local header at offset 0. Both use Text(50, 9), so their
        // contents agree and only the names differ.
        Member shared = StoredMember("TWO.TXT", Text(50, 9));
        shared.LocalHeaderOffset = 0;
        shared.WriteLocal = false;
        seeds.Write("archive", ArchiveBuilder().AddStored("ONE.TXT", Text(50, 9)).Add(shared).Build());
    }
    // Members made by the test-side encoders, raw and in one archive.
    ArchiveBuilder encoded;
    // Sends one encoded member to its decoder's target and, if small enough, into the common
    // archive. The data is moved into the member first, so later steps must read m.Data.
    auto addEncoded = [&](const std::string& name, uint16_t method, uint16_t flags, std::vector<uint8_t> data,
                          const std::vector<uint8_t>& original) {
        Member m;
        m.Name = name;
        m.Method = method;
        m.Flags = flags;
        m.VersionNeeded = 20;
        m.Data = std::move(data);
        m.Uncompressed = original;
        seeds.Write(DecoderOf(method), MakeDecoderInput(method == 6 ? static_cast<uint8_t>(flags) : static_cast<uint8_t>(method - 2),
                                                        static_cast<uint32_t>(original.size()), m.Data));
        if (m.Data.size() <= 2048) encoded.Add(m);  // the archive stays within -max_len
    };
    for (std::size_t size : {100u, 3000u, 12000u}) {
        std::vector<uint8_t> text = Text(size, static_cast<unsigned>(size));
        std::string n = std::to_string(size);
        ShrinkOptions clears;
        clears.ClearInterval = 700;
        addEncoded("SHRUNK" + n + ".TXT", 1, 0, ShrinkEncode(text), text);
        addEncoded("SHRUNKC" + n + ".TXT", 1, 0, ShrinkEncode(text, clears), text);
        for (int factor = 1; factor <= 4; ++factor) {
            // Factor 3, for example, is method 4.
            addEncoded("REDUCE" + std::to_string(factor) + "." + n, static_cast<uint16_t>(1 + factor), 0,
                       ReduceEncode(text, factor), text);
        }
        for (bool large : {false, true}) {
            for (bool literals : {false, true}) {
                // The flags and the data must come from the same pair of choices: imploded data
                // does not itself state its window size or number of trees.
                addEncoded("IMPLODE" + std::to_string(large) + std::to_string(literals) + "." + n, 6,
                           ImplodeFlags(large, literals), ImplodeEncode(text, large, literals), text);
            }
        }
    }
    seeds.Write("archive", encoded.Build());

    if (!HaveZlib()) {
        std::printf("zlib absent: no deflated seeds from the test tooling\n");
        return;
    }
    // Deflated members: every level and strategy, also into the inflate fuzzer.
    ArchiveBuilder deflated;
    // The range covers zlib's five strategies, from default to fixed codes.
    for (int strategy = 0; strategy <= 4; ++strategy) {
        for (int level : {0, 1, 6, 9}) {
            // Each pair gets its own length and text: strategy 2 at level 6 gives 4,406 bytes from
            // seed 26.
            std::vector<uint8_t> bytes = Text(3000 + 700 * strategy + level, static_cast<unsigned>(strategy * 10 + level));
            Member m = Deflated("D" + std::to_string(strategy) + std::to_string(level) + ".TXT", bytes, level, strategy);
            seeds.Write("inflate", MakeDecoderInput(0, static_cast<uint32_t>(bytes.size()), m.Data));
            // One level per strategy keeps the archive small; the inflate target gets all twenty
            // streams.
            if (level == 6) deflated.Add(m);
        }
    }
    // Zeros deflate to a few hundred bytes, giving a tiny input with a very large output.
    std::vector<uint8_t> zeros(200000, 0);
    Member bomb = Deflated("ZEROS.BIN", zeros, 9);
    seeds.Write("inflate", MakeDecoderInput(0, static_cast<uint32_t>(zeros.size()), bomb.Data));
    deflated.Add(bomb);
    seeds.Write("archive", deflated.Build());
}

}  // namespace
}  // namespace drelvan::testing

// Exits with 2 on wrong usage and with 1 when a seed cannot be written.
int main(int argc, char** argv) {
    using namespace drelvan::testing;
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seeds OUTDIR\n");
        return 2;
    }
    SeedWriter seeds{std::filesystem::path(argv[1])};
    // Runs before the corpus so that these seeds keep the same file numbers whether or not the
    // corpus folder is present.
    ToolingSeeds(seeds);
    CorpusSeeds(seeds, CorpusDir());
    seeds.Report();
    return 0;
}
