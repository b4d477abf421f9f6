// Explode benchmark: about 40 MB of generated mixed data (word-like text, structured
// binary records and some noise), in members of 1 MB, imploded by the test-side
// encoder in each of the four variants. Each archive is tested with `drelvan NAME /T`
// (best of several runs, console output discarded) and the result is given in MB/s
// of decoded output; `unzip -tqq`, where installed, is timed the same way for
// comparison. The archives stay in OUTDIR.
//
//   explode_bench [OUTDIR [MB [RUNS]]]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures/archive_builder.h"
#include "fixtures/implode_encoder.h"

namespace fs = std::filesystem;
using drelvan::testing::ArchiveBuilder;
using drelvan::testing::Member;

namespace {

// Makes one set of pseudo-random members in memory, packs it once per implode variant, and times a
// shell command that tests each archive. One generator, seeded in MakeMembers, feeds both the text
// and the binary source, so the data depends on the order of all draws: an added or removed draw
// changes everything after it. For each variant, main builds the archive if it is absent, lets
// Best repeat the timed command, and then reads the log that the last run left behind. A run
// counts as good only if both the exit status and the log text agree.
constexpr std::size_t kMemberSize = 1 << 20;

// Pseudo-words of two to four syllables, picked with a skewed (Zipf-like) choice.
class TextSource {
public:
    // Builds the vocabulary from the shared generator, so its draws come before those for any
    // member. The generator is held by reference and must outlive this object.
    explicit TextSource(std::mt19937& rng) : rng_(rng) {
        const char* syllables[] = {"ka", "lo", "mer", "tin", "ad", "ex", "pro", "ri", "sum", "de", "on", "ta",
                                   "ve", "qui", "bra", "el", "ost", "un", "ar", "il", "com", "pa", "ne", "ro"};
        for (int w = 0; w < 3000; ++w) {
            std::string word;
            int n = 2 + static_cast<int>(rng_() % 3);
            // The 24 is the length of the syllable list and has to change with it.
            for (int s = 0; s < n; ++s) word += syllables[rng_() % 24];
            words_.push_back(word);
        }
    }
    void Append(std::vector<uint8_t>& out, std::size_t bytes) {
        std::size_t end = out.size() + bytes;
        std::size_t column = 0;
        while (out.size() < end) {
            double u = std::uniform_real_distribution<double>(0.0, 1.0)(rng_);
            // Cubing u favours low indices: u = 0.5 gives 0.125 * 3000 = 375, so about half of the
            // picks fall on the first 375 words.
            const std::string& w = words_[static_cast<std::size_t>(std::pow(u, 3.0) * words_.size())];
            out.insert(out.end(), w.begin(), w.end());
            column += w.size() + 1;
            int p = static_cast<int>(rng_() % 20);
            if (p == 0) out.push_back(',');
            if (p == 1) out.push_back('.');
            if (column > 70) {
                out.push_back('\r');
                out.push_back('\n');
                column = 0;
            } else {
                out.push_back(' ');
            }
        }
        // The last word may run past the end; cutting it here makes the call add exactly the
        // requested number of bytes.
        out.resize(end);
    }

private:
    std::mt19937& rng_;
    std::vector<std::string> words_;
};

// Records of a small structure: a growing counter, small fields, a type code, and
// now and then a stretch of noise (packed data).
void AppendBinary(std::mt19937& rng, std::vector<uint8_t>& out, std::size_t bytes) {
    std::size_t end = out.size() + bytes;
    uint32_t counter = rng() % 1000;
    while (out.size() < end) {
        // A noise block is 256 bytes and a record 8. On average 15 records (120 bytes) go with one
        // block, so noise makes up about two thirds of the bytes.
        if (rng() % 16 == 0) {
            for (int i = 0; i < 256; ++i) out.push_back(static_cast<uint8_t>(rng()));
            continue;
        }
        counter += 1 + rng() % 8;
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(counter >> (8 * i)));
        out.push_back(static_cast<uint8_t>(rng() % 4));
        out.push_back(0);
        // Zero in three of four records, otherwise a random byte.
        out.push_back(static_cast<uint8_t>(rng() % 200 < 150 ? 0 : rng()));
        out.push_back(static_cast<uint8_t>(0x80 | (rng() % 3)));
    }
    out.resize(end);
}

std::vector<std::vector<uint8_t>> MakeMembers(std::size_t totalMb) {
    std::mt19937 rng(20261222);
    TextSource text(rng);
    std::vector<std::vector<uint8_t>> members;
    for (std::size_t i = 0; i < totalMb; ++i) {
        std::vector<uint8_t> m;
        m.reserve(kMemberSize);
        while (m.size() < kMemberSize) {
            // A piece is 16384 to 81919 bytes, capped at what is left, so a member ends at exactly
            // kMemberSize.
            std::size_t piece = std::min<std::size_t>(kMemberSize - m.size(), 16384 + rng() % 65536);
            if (rng() % 2) {
                text.Append(m, piece);
            } else {
                AppendBinary(rng, m, piece);
            }
        }
        members.push_back(std::move(m));
    }
    return members;
}

std::string Quote(const std::string& s) { return "'" + s + "'"; }

// Wall time of a shell command in seconds, or a negative value when it failed.
double TimeCommand(const std::string& command) {
    auto start = std::chrono::steady_clock::now();
    int rc = std::system(command.c_str());
    auto stop = std::chrono::steady_clock::now();
    // Any nonzero status becomes negative, so a command that fails early can't pass for a fast
    // one.
    if (rc != 0) return -1.0;
    return std::chrono::duration<double>(stop - start).count();
}

// Takes the minimum, since other load on the machine can only add time. One failed run voids the
// whole series, and a count of zero or less also gives -1.0.
double Best(const std::string& command, int runs) {
    double best = -1.0;
    for (int r = 0; r < runs; ++r) {
        double t = TimeCommand(command);
        if (t < 0) return -1.0;
        if (best < 0 || t < best) best = t;
    }
    return best;
}

// Requiring "Testing" makes an empty or unreadable log fail, which the three error words alone
// would let through.
bool OutputIsClean(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    std::string text = s.str();
    return text.find("Corrupted") == std::string::npos && text.find("Unknown") == std::string::npos &&
           text.find("Cannot") == std::string::npos && text.find("Testing") != std::string::npos;
}

}  // namespace

int main(int argc, char** argv) {
    std::string outDir = argc > 1 ? argv[1] : (fs::temp_directory_path() / "drelvan-explode-bench").string();
    std::size_t totalMb = argc > 2 ? std::stoul(argv[2]) : 40;
    int runs = argc > 3 ? std::stoi(argv[3]) : 3;
    fs::create_directories(outDir);
    std::string program = DRELVAN_BINARY;
    bool haveUnzip = std::system("command -v unzip >/dev/null 2>&1") == 0;

    auto members = MakeMembers(totalMb);
    // Members are counted in units of 2^20 bytes but speed in units of 10^6: 40 members are
    // 41943040 bytes, printed as 41.9 MB.
    double outputMb = static_cast<double>(totalMb * kMemberSize) / 1e6;
    std::printf("data: %zu members of %zu bytes (%.1f MB)\n", members.size(), kMemberSize, outputMb);

    for (int variant = 0; variant < 4; ++variant) {
        // Bit 0 selects the window and bit 1 the trees, so variant 1 is EXPL8K2T.ZIP and variant 2
        // is EXPL4K3T.ZIP.
        bool large = variant & 1;
        bool literal = variant & 2;
        std::string name = std::string("EXPL") + (large ? "8K" : "4K") + (literal ? "3T" : "2T") + ".ZIP";
        std::string path = outDir + "/" + name;
        if (!fs::exists(path)) {
            ArchiveBuilder builder;
            for (std::size_t i = 0; i < members.size(); ++i) {
                Member m;
                char memberName[32];
                std::snprintf(memberName, sizeof memberName, "M%04zu.DAT", i);
                m.Name = memberName;
                m.Method = 6;
                m.Flags = drelvan::testing::ImplodeFlags(large, literal);
                m.Uncompressed = members[i];
                m.Data = drelvan::testing::ImplodeEncode(members[i], large, literal);
                builder.Add(std::move(m));
            }
            std::vector<uint8_t> bytes = builder.Build();
            // The stream closes at the end of this block, so the file is complete before its size
            // is taken and the command reads it.
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        }
        double ratio = static_cast<double>(fs::file_size(path)) / (outputMb * 1e6);

        std::string log = outDir + "/" + name + ".log";
        // Input comes from /dev/null so that a prompt can't stall the timing. Each run overwrites
        // the log, and Best stops at the first failure, so a failing run's output is what remains.
        std::string command = "cd " + Quote(outDir) + " && " + Quote(program) + " " + name + " /T </dev/null >" +
                              Quote(log) + " 2>&1";
        double t = Best(command, runs);
        bool clean = t >= 0 && OutputIsClean(log);
        std::printf("%s  %s window, %s trees, archive %.1f%% of the data: drelvan /T %.3f s = %.1f MB/s%s",
                    name.c_str(), large ? "8 KB" : "4 KB", literal ? "three" : "two", ratio * 100, t,
                    t > 0 ? outputMb / t : 0.0, clean ? "" : " (FAILED: see the log)");
        if (haveUnzip) {
            double u = Best("cd " + Quote(outDir) + " && unzip -tqq " + name + " >/dev/null 2>&1", runs);
            // A failed comparison is just left out of the line and doesn't mark the variant as
            // failed.
            if (u > 0) std::printf("; unzip -tqq %.3f s = %.1f MB/s", u, outputMb / u);
        }
        std::printf("\n");
        std::fflush(stdout);
    }
    return 0;
}
