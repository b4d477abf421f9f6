// Builds the benchmark archives deterministically from files of this machine:
// about 200 MB of text (/usr/share) and binary (/usr/lib) files, in sorted path order,
// packed as stored members and as deflated members with zlib at levels 1, 6 and 9,
// the same bytes as one .gz file, and a 40 MB subset packed as shrunk, reduced (each factor) and imploded
// (each variant) members by the project's test-side encoders.
//
//   make_bench_data OUTDIR [TOTAL_MB [SUBSET_MB]]
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "fixtures/archive_builder.h"
#include "fixtures/temp_dir.h"
#include "fixtures/zlib_deflate.h"

#if __has_include("fixtures/shrink_encoder.h")
#include "fixtures/shrink_encoder.h"
#define DRELVAN_BENCH_SHRINK 1
#endif
#if __has_include("fixtures/reduce_encoder.h")
#include "fixtures/reduce_encoder.h"
#define DRELVAN_BENCH_REDUCE 1
#endif
#if __has_include("fixtures/implode_encoder.h")
#include "fixtures/implode_encoder.h"
#define DRELVAN_BENCH_IMPLODE 1
#endif
#ifdef DRELVAN_HAVE_ZLIB
#include <zlib.h>
#endif

namespace fs = std::filesystem;
using drelvan::testing::ArchiveBuilder;
using drelvan::testing::Member;

namespace {

struct Source {
    std::string Path;
    std::uintmax_t Size;
};

// Regular files below root of 1 KB to 8 MB, in sorted path order.
std::vector<Source> CollectFiles(const std::string& root) {
    std::vector<Source> files;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (ec) break;
        std::error_code e2;
        if (!it->is_regular_file(e2) || it->is_symlink(e2)) continue;
        std::uintmax_t size = it->file_size(e2);
        if (e2 || size < 1024 || size > (8u << 20)) continue;
        files.push_back({it->path().string(), size});
    }
    std::sort(files.begin(), files.end(), [](const Source& a, const Source& b) { return a.Path < b.Path; });
    return files;
}

// Takes files from both lists alternately, by bytes, until total bytes are taken.
std::vector<std::vector<uint8_t>> TakeMixed(const std::vector<Source>& text, const std::vector<Source>& binary,
                                            std::uintmax_t total) {
    std::vector<std::vector<uint8_t>> taken;
    std::uintmax_t textBytes = 0, binaryBytes = 0;
    std::size_t ti = 0, bi = 0;
    while (textBytes + binaryBytes < total && (ti < text.size() || bi < binary.size())) {
        bool takeText = bi >= binary.size() || (ti < text.size() && textBytes <= binaryBytes);
        const Source& s = takeText ? text[ti++] : binary[bi++];
        std::ifstream in(s.Path, std::ios::binary);
        if (!in) continue;
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (bytes.empty()) continue;
        (takeText ? textBytes : binaryBytes) += bytes.size();
        taken.push_back(std::move(bytes));
    }
    return taken;
}

std::string MemberName(std::size_t i) {
    char name[32];
    std::snprintf(name, sizeof name, "M%06zu.DAT", i);
    return name;
}

template <class Encode>
void WriteArchive(const std::string& path, const std::vector<std::vector<uint8_t>>& files, uint16_t method,
                  uint16_t flags, Encode encode) {
    ArchiveBuilder builder;
    for (std::size_t i = 0; i < files.size(); ++i) {
        Member m;
        m.Name = MemberName(i);
        m.Method = method;
        m.Flags = flags;
        m.VersionNeeded = method == 8 ? 20 : 10;
        m.Uncompressed = files[i];
        m.Data = encode(files[i]);
        builder.Add(std::move(m));
    }
    std::vector<uint8_t> bytes = builder.Build();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    std::cout << path << " " << bytes.size() << " bytes, " << files.size() << " members" << std::endl;
}

#ifdef DRELVAN_HAVE_ZLIB
// All files concatenated as one gzip file, for the gzip decompressors.
void WriteGzip(const std::string& path, const std::vector<std::vector<uint8_t>>& files, int level) {
    gzFile gz = gzopen(path.c_str(), ("wb" + std::to_string(level)).c_str());
    for (const auto& f : files) gzwrite(gz, f.data(), static_cast<unsigned>(f.size()));
    gzclose(gz);
    std::cout << path << std::endl;
}
#endif

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: make_bench_data OUTDIR [TOTAL_MB [SUBSET_MB]]\n";
        return 2;
    }
    std::string out = argv[1];
    std::uintmax_t totalMb = argc > 2 ? std::stoul(argv[2]) : 200;
    std::uintmax_t subsetMb = argc > 3 ? std::stoul(argv[3]) : 40;
    fs::create_directories(out);

    auto text = CollectFiles("/usr/share");
    auto binary = CollectFiles("/usr/lib");
    auto files = TakeMixed(text, binary, totalMb << 20);
    std::uintmax_t bytes = 0;
    for (const auto& f : files) bytes += f.size();
    std::cout << "data: " << files.size() << " files, " << bytes << " bytes" << std::endl;

    // The same bytes stored: extracting it against testing it gives the cost of writing.
    WriteArchive(out + "/stored.zip", files, 0, 0, [](const std::vector<uint8_t>& d) { return d; });
    if (!drelvan::testing::HaveZlib()) {
        std::cerr << "zlib is missing: no deflated archives\n";
    } else {
        for (int level : {1, 6, 9}) {
            WriteArchive(out + "/deflate" + std::to_string(level) + ".zip", files, 8, 0,
                         [level](const std::vector<uint8_t>& d) { return drelvan::testing::ZlibDeflate(d, level); });
        }
#ifdef DRELVAN_HAVE_ZLIB
        WriteGzip(out + "/deflate6.gz", files, 6);
#endif
    }

    std::vector<std::vector<uint8_t>> subset;
    std::uintmax_t subsetBytes = 0;
    for (std::size_t i = 0; i < files.size() && subsetBytes < (subsetMb << 20); ++i) {
        subset.push_back(files[i]);
        subsetBytes += files[i].size();
    }
    std::cout << "subset: " << subset.size() << " files, " << subsetBytes << " bytes" << std::endl;
#ifdef DRELVAN_BENCH_SHRINK
    WriteArchive(out + "/shrunk.zip", subset, 1, 0,
                 [](const std::vector<uint8_t>& d) { return drelvan::testing::ShrinkEncode(d); });
#endif
#ifdef DRELVAN_BENCH_REDUCE
    for (int factor = 1; factor <= 4; ++factor) {
        WriteArchive(out + "/reduce" + std::to_string(factor) + ".zip", subset, static_cast<uint16_t>(1 + factor), 0,
                     [factor](const std::vector<uint8_t>& d) { return drelvan::testing::ReduceEncode(d, factor); });
    }
#endif
#ifdef DRELVAN_BENCH_IMPLODE
    for (int variant = 0; variant < 4; ++variant) {
        bool large = variant & 1;
        bool literal = variant & 2;
        std::string name = std::string("implode_") + (large ? "8k" : "4k") + (literal ? "3t" : "2t") + ".zip";
        WriteArchive(out + "/" + name, subset, 6, static_cast<uint16_t>((large ? 2 : 0) | (literal ? 4 : 0)),
                     [large, literal](const std::vector<uint8_t>& d) {
                         return drelvan::testing::ImplodeEncode(d, large, literal);
                     });
    }
#endif
    return 0;
}
