// Builds the benchmark archives deterministically from files of this machine and, where
// given, from the early-era corpus and an independent encoder:
//
//   - about TOTAL MB of text (/usr/share) and binary (/usr/lib) files, in sorted path order,
//     as stored members, as deflated members with zlib at levels 1, 6 and 9, and the same
//     bytes as one .gz file;
//   - a SUBSET MB slice of them shrunk, reduced (each factor) and imploded (each variant)
//     by the project's test-side encoders;
//   - the same slice written by an independent encoder (hw_*.zip: shrink, reduce, implode,
//     deflate), when one is given;
//   - the compressed members of the corpus archives copied unchanged and repeated up to
//     ERA MB of output, one archive for each method and variant (era_*.zip), when the
//     corpus is given;
//   - an archive of COUNT deflated files of 10 to 20 KB (small_COUNT.zip), and archives
//     of N tiny deflated members in one folder for each N of the list (tiny_N.zip).
//
//   make_bench_data OUTDIR [--total-mb 200] [--subset-mb 40] [--era-mb 40] [--corpus DIR]
//                   [--peer-encoder PROGRAM] [--small-count 3384] [--tiny-counts 600,6000,60000]
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "data/host_files.h"
#include "data/peer_encoder.h"
#include "data/raw_members.h"
#include "fixtures/archive_builder.h"
#include "fixtures/implode_encoder.h"
#include "fixtures/reduce_encoder.h"
#include "fixtures/shrink_encoder.h"
#include "fixtures/zlib_deflate.h"
#ifdef DRELVAN_HAVE_ZLIB
#include <zlib.h>
#endif

namespace fs = std::filesystem;
using drelvan::bench::CollectFiles;
using drelvan::bench::RawMember;
using drelvan::testing::ArchiveBuilder;
using drelvan::testing::Member;
using Files = std::vector<std::vector<uint8_t>>;

namespace {

struct Options {
    std::string Out;
    std::uintmax_t TotalMb = 200;
    std::uintmax_t SubsetMb = 40;
    std::uintmax_t EraMb = 40;
    std::string Corpus;
    std::string PeerEncoder;
    std::size_t SmallCount = 3384;
    std::vector<std::size_t> TinyCounts = {600, 6000, 60000};
};

constexpr uint16_t kStampDate = 0x2821;  // 2000-01-01
constexpr uint16_t kStampTime = 0x6000;  // 12:00:00

std::string MemberName(std::size_t i, const std::string& extension = "DAT") {
    char name[32];
    std::snprintf(name, sizeof name, "M%06zu.%s", i, extension.c_str());
    return name;
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        std::cerr << "cannot write " << path << "\n";
        std::exit(1);
    }
}

void Report(const std::string& path, std::size_t archiveBytes, std::size_t members, std::uintmax_t outBytes) {
    std::cout << path << ": " << archiveBytes << " bytes, " << members << " members, " << outBytes
              << " bytes out" << std::endl;
}

using Encode = std::function<std::vector<uint8_t>(const std::vector<uint8_t>&)>;

void WriteArchive(const std::string& path, const Files& files, uint16_t method, uint16_t flags, const Encode& encode) {
    ArchiveBuilder builder;
    std::uintmax_t outBytes = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        Member m;
        m.Name = MemberName(i);
        m.Method = method;
        m.Flags = flags;
        m.VersionNeeded = method == 8 ? 20 : 10;
        m.Uncompressed = files[i];
        m.Data = encode(files[i]);
        outBytes += files[i].size();
        builder.Add(std::move(m));
    }
    std::vector<uint8_t> bytes = builder.Build();
    WriteBytes(path, bytes);
    Report(path, bytes.size(), files.size(), outBytes);
}

std::vector<uint8_t> Deflate6(const std::vector<uint8_t>& d) { return drelvan::testing::ZlibDeflate(d, 6); }

#ifdef DRELVAN_HAVE_ZLIB
// All files concatenated as one gzip file, for the gzip decompressors.
void WriteGzip(const std::string& path, const Files& files, int level) {
    gzFile gz = gzopen(path.c_str(), ("wb" + std::to_string(level)).c_str());
    for (const auto& f : files) gzwrite(gz, f.data(), static_cast<unsigned>(f.size()));
    gzclose(gz);
    std::cout << path << std::endl;
}
#endif

// The set an early-era member belongs to, by method and, for implode, window and trees.
std::string EraSetName(const RawMember& m) {
    switch (m.Method) {
        case 1:
            return "shrunk";
        case 2:
        case 3:
        case 4:
        case 5:
            return "reduce" + std::to_string(m.Method - 1);
        case 6:
            return std::string("implode_") + ((m.Flags & 2) ? "8k" : "4k") + ((m.Flags & 4) ? "3t" : "2t");
        case 8:
            return "deflate";
        default:
            return "";
    }
}

std::string ExtensionOf(const std::string& name) {
    const std::size_t dot = name.find_last_of('.');
    std::string ext = dot == std::string::npos ? "DAT" : name.substr(dot + 1, 3);
    return ext.empty() || ext.find('/') != std::string::npos ? "DAT" : ext;
}

// The compressed members of every corpus archive (in name order), grouped by set, each
// group repeated in order until it stands for at least eraBytes of output. Each copy
// keeps the member's bytes, method, flags, version, date, time, CRC and sizes; only its
// name is new (a serial number with the original extension), and the local headers and
// the central directory are written anew around the copied bytes.
void WriteEraSets(const Options& o) {
    if (o.Corpus.empty()) return;
    std::vector<std::string> archives;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(o.Corpus, ec)) {
        std::string ext = entry.path().extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
        if (ext == ".zip") archives.push_back(entry.path().string());
    }
    if (ec || archives.empty()) {
        std::cout << "no corpus archives in " << o.Corpus << ": no era_* sets" << std::endl;
        return;
    }
    std::sort(archives.begin(), archives.end());
    std::map<std::string, std::vector<RawMember>> groups;
    for (const std::string& path : archives) {
        auto members = drelvan::bench::ReadRawMembers(path);
        if (!members) {
            std::cerr << path << ": not a readable archive, left out\n";
            continue;
        }
        for (RawMember& m : *members) {
            std::string set = EraSetName(m);
            if (!set.empty() && m.UncompressedSize > 0) groups[set].push_back(std::move(m));
        }
    }
    const std::uintmax_t eraBytes = o.EraMb << 20;
    for (const auto& [set, members] : groups) {
        ArchiveBuilder builder;
        std::uintmax_t outBytes = 0;
        std::size_t serial = 0;
        while (outBytes < eraBytes) {
            for (const RawMember& raw : members) {
                Member m;
                m.Name = MemberName(serial++, ExtensionOf(raw.Name));
                m.Method = raw.Method;
                m.Flags = raw.Flags;
                m.VersionNeeded = raw.VersionNeeded;
                m.ModDate = raw.ModDate;
                m.ModTime = raw.ModTime;
                m.Data = raw.Data;
                m.Crc = raw.Crc;
                m.UncompressedSize = raw.UncompressedSize;
                outBytes += raw.UncompressedSize;
                builder.Add(std::move(m));
            }
        }
        const std::string path = o.Out + "/era_" + set + ".zip";
        std::vector<uint8_t> bytes = builder.Build();
        WriteBytes(path, bytes);
        Report(path, bytes.size(), serial, outBytes);
    }
}

// The slice as flat files of a scratch folder, packed by the independent encoder once
// for each of its methods; the encoder dates the members by the clock, so they are given
// one fixed date afterwards.
void WritePeerSets(const Options& o, const Files& slice) {
    if (o.PeerEncoder.empty()) return;
    const std::string folder = fs::absolute(o.Out + "/peer-slice").string();
    fs::remove_all(folder);
    fs::create_directories(folder);
    std::vector<std::string> names;
    for (std::size_t i = 0; i < slice.size(); ++i) {
        names.push_back(MemberName(i));
        WriteBytes(folder + "/" + names.back(), slice[i]);
    }
    for (const char* method : {"shrink", "reduce", "implode", "deflate"}) {
        const std::string path = fs::absolute(o.Out + "/hw_" + method + ".zip").string();
        if (!drelvan::bench::RunPeerCreate(o.PeerEncoder, folder, path, method, names) ||
            !drelvan::bench::RestampMembers(path, kStampDate, kStampTime)) {
            std::cerr << o.PeerEncoder << " could not write " << path << "\n";
            continue;
        }
        auto members = drelvan::bench::ReadRawMembers(path);
        std::map<uint16_t, std::size_t> methods;
        std::uintmax_t outBytes = 0;
        for (const RawMember& m : members.value_or(std::vector<RawMember>{})) {
            ++methods[m.Method];
            outBytes += m.UncompressedSize;
        }
        std::cout << path << ": " << fs::file_size(path) << " bytes, " << outBytes << " bytes out, methods";
        for (const auto& [method, count] : methods) std::cout << " " << method << " x" << count;
        std::cout << std::endl;
    }
    fs::remove_all(folder);
}

// count deflated files of 10 to 20 KB, text and binary in turn.
void WriteSmallSet(const Options& o) {
    if (o.SmallCount == 0) return;
    auto text = CollectFiles("/usr/share", 10 << 10, 20 << 10);
    auto binary = CollectFiles("/usr/lib", 10 << 10, 20 << 10);
    Files files = drelvan::bench::TakeByCount(text, binary, o.SmallCount);
    if (files.size() < o.SmallCount) std::cout << "only " << files.size() << " files of 10 to 20 KB" << std::endl;
    WriteArchive(o.Out + "/small_" + std::to_string(o.SmallCount) + ".zip", files, 8, 0, Deflate6);
}

// For each count, that many deflated pieces of 40 to 200 bytes cut in turn from text files.
void WriteTinySets(const Options& o) {
    if (o.TinyCounts.empty()) return;
    auto text = CollectFiles("/usr/share", 1 << 10, 8u << 20);
    std::vector<uint8_t> stream;
    for (const auto& f : drelvan::bench::TakeByBytes(text, {}, 8u << 20)) stream.insert(stream.end(), f.begin(), f.end());
    if (stream.empty()) return;
    for (std::size_t count : o.TinyCounts) {
        Files pieces;
        std::size_t at = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t length = 40 + (i * 7919) % 161;
            std::vector<uint8_t> piece;
            for (std::size_t k = 0; k < length; ++k) piece.push_back(stream[(at + k) % stream.size()]);
            at = (at + length) % stream.size();
            pieces.push_back(std::move(piece));
        }
        WriteArchive(o.Out + "/tiny_" + std::to_string(count) + ".zip", pieces, 8, 0, Deflate6);
    }
}

[[noreturn]] void Usage() {
    std::cerr << "usage: make_bench_data OUTDIR [--total-mb N] [--subset-mb N] [--era-mb N] [--corpus DIR]\n"
                 "                       [--peer-encoder PROGRAM] [--small-count N] [--tiny-counts N,N,...]\n";
    std::exit(2);
}

Options Parse(int argc, char** argv) {
    if (argc < 2 || argv[1][0] == '-') Usage();
    Options o;
    o.Out = argv[1];
    for (int i = 2; i < argc; i += 2) {
        if (i + 1 >= argc) Usage();
        const std::string key = argv[i], value = argv[i + 1];
        try {
            if (key == "--total-mb") o.TotalMb = std::stoull(value);
            else if (key == "--subset-mb") o.SubsetMb = std::stoull(value);
            else if (key == "--era-mb") o.EraMb = std::stoull(value);
            else if (key == "--corpus") o.Corpus = value;
            else if (key == "--peer-encoder") o.PeerEncoder = value;
            else if (key == "--small-count") o.SmallCount = std::stoull(value);
            else if (key == "--tiny-counts") {
                o.TinyCounts.clear();
                for (std::size_t p = 0; p < value.size();) {
                    std::size_t comma = value.find(',', p);
                    if (comma == std::string::npos) comma = value.size();
                    if (comma > p) o.TinyCounts.push_back(std::stoull(value.substr(p, comma - p)));
                    p = comma + 1;
                }
            } else Usage();
        } catch (const std::exception&) {
            Usage();
        }
    }
    return o;
}

}  // namespace

int main(int argc, char** argv) {
    const Options o = Parse(argc, argv);
    fs::create_directories(o.Out);
    const bool zlib = drelvan::testing::HaveZlib();
    if (!zlib) std::cerr << "zlib is missing: no deflated archives\n";

    auto text = CollectFiles("/usr/share", 1024, 8u << 20);
    auto binary = CollectFiles("/usr/lib", 1024, 8u << 20);
    const Files files = drelvan::bench::TakeByBytes(text, binary, o.TotalMb << 20);
    std::uintmax_t bytes = 0;
    for (const auto& f : files) bytes += f.size();
    std::cout << "data: " << files.size() << " files, " << bytes << " bytes" << std::endl;

    // The same bytes stored: extracting it against testing it gives the cost of writing.
    WriteArchive(o.Out + "/stored.zip", files, 0, 0, [](const std::vector<uint8_t>& d) { return d; });
    for (int level : {1, 6, 9}) {
        if (!zlib) break;
        WriteArchive(o.Out + "/deflate" + std::to_string(level) + ".zip", files, 8, 0,
                     [level](const std::vector<uint8_t>& d) { return drelvan::testing::ZlibDeflate(d, level); });
    }
#ifdef DRELVAN_HAVE_ZLIB
    WriteGzip(o.Out + "/deflate6.gz", files, 6);
#endif

    Files subset;
    std::uintmax_t subsetBytes = 0;
    for (std::size_t i = 0; i < files.size() && subsetBytes < (o.SubsetMb << 20); ++i) {
        subset.push_back(files[i]);
        subsetBytes += files[i].size();
    }
    std::cout << "subset: " << subset.size() << " files, " << subsetBytes << " bytes" << std::endl;
    WriteArchive(o.Out + "/shrunk.zip", subset, 1, 0,
                 [](const std::vector<uint8_t>& d) { return drelvan::testing::ShrinkEncode(d); });
    for (int factor = 1; factor <= 4; ++factor) {
        WriteArchive(o.Out + "/reduce" + std::to_string(factor) + ".zip", subset, static_cast<uint16_t>(1 + factor), 0,
                     [factor](const std::vector<uint8_t>& d) { return drelvan::testing::ReduceEncode(d, factor); });
    }
    for (int variant = 0; variant < 4; ++variant) {
        const bool large = variant & 1;
        const bool literal = variant & 2;
        const std::string name = std::string("implode_") + (large ? "8k" : "4k") + (literal ? "3t" : "2t") + ".zip";
        WriteArchive(o.Out + "/" + name, subset, 6, static_cast<uint16_t>((large ? 2 : 0) | (literal ? 4 : 0)),
                     [large, literal](const std::vector<uint8_t>& d) {
                         return drelvan::testing::ImplodeEncode(d, large, literal);
                     });
    }

    WritePeerSets(o, subset);
    WriteEraSets(o);
    if (zlib) {
        WriteSmallSet(o);
        WriteTinySets(o);
    }
    return 0;
}
