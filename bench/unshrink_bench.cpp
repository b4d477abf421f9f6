// Unshrink throughput: about 40 MB of mixed data (prose-like text, program-like
// binary records, random bytes and runs) shrunk by the test-side encoder into one
// archive of four members. The program extracts it once (the files must equal the
// data), then `drelvan BENCH.ZIP /T` is timed, the way a user runs it. Prints MB/s of
// decoded output (1 MB = 2^20 bytes), the median of the runs.
//
//   unshrink_bench [MB [RUNS [KEEP]]]    (defaults: 40 MB, 5 runs)
// With KEEP, the archive is also written there as BENCH.ZIP, for profiling.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "fixtures/archive_builder.h"
#include "fixtures/shrink_encoder.h"
#include "fixtures/temp_dir.h"

namespace {

using drelvan::testing::ArchiveBuilder;
using drelvan::testing::Member;

// Words drawn with a skewed distribution, with punctuation and line breaks.
std::vector<uint8_t> ProseText(std::size_t n, uint32_t seed) {
    static const char* const kWords[] = {
        "the",    "of",     "and",     "to",      "a",      "in",      "is",       "that",    "for",
        "it",     "as",     "with",    "was",     "on",     "be",      "by",       "archive", "member",
        "file",   "data",   "program", "table",   "string", "code",    "disk",     "drive",   "memory",
        "system", "format", "version", "release", "copy",   "written", "compress", "DOS",     "PKZIP",
        "byte",   "record", "header",  "offset",  "size",   "number",  "between",  "which",   "their"};
    constexpr std::size_t kCount = sizeof(kWords) / sizeof(kWords[0]);
    std::mt19937 rng(seed);
    std::vector<uint8_t> out;
    out.reserve(n + 32);
    std::size_t column = 0;
    while (out.size() < n) {
        std::size_t r = rng() % (kCount * kCount);
        const char* w = kWords[static_cast<std::size_t>(std::sqrt(static_cast<double>(r)))];
        std::string word = w;
        if (rng() % 9 == 0) word[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(word[0])));
        out.insert(out.end(), word.begin(), word.end());
        column += word.size() + 1;
        uint32_t p = rng() % 14;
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
    out.resize(n);
    return out;
}

// Fixed-size records of small integers, opcodes and zero padding, like program files.
std::vector<uint8_t> BinaryRecords(std::size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> out;
    out.reserve(n + 32);
    static const uint8_t kOps[] = {0x8B, 0x89, 0xE8, 0x50, 0x55, 0xC3, 0x74, 0x75, 0xEB, 0x83, 0x33, 0xB8};
    uint32_t counter = 0;
    while (out.size() < n) {
        uint32_t kind = rng() % 4;
        if (kind == 0) {
            for (int i = 0; i < 16; ++i) out.push_back(kOps[rng() % sizeof(kOps)]);
        } else if (kind == 1) {
            uint32_t v = counter++ * 24;
            for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
            out.insert(out.end(), 4, 0);
        } else if (kind == 2) {
            for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(rng() % 16));
        } else {
            out.insert(out.end(), rng() % 32, 0);
        }
    }
    out.resize(n);
    return out;
}

std::vector<uint8_t> RandomBytes(std::size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> out(n);
    for (auto& b : out) b = static_cast<uint8_t>(rng());
    return out;
}

std::vector<uint8_t> Runs(std::size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> out;
    out.reserve(n);
    while (out.size() < n) {
        std::size_t run = 1 + rng() % 3000;
        out.insert(out.end(), std::min(run, n - out.size()), static_cast<uint8_t>(rng() % 8));
    }
    return out;
}

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// `drelvan NAME [OPTION]` run in dir with no input and its console output discarded.
// Returns the seconds taken, or a negative value when it did not run or end.
double RunProgram(const std::string& dir, const std::string& name, const char* option) {
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        int out = open("/dev/null", O_WRONLY);
        int in = open("/dev/null", O_RDONLY);
        if (out < 0 || in < 0 || dup2(out, 1) < 0 || dup2(in, 0) < 0 || chdir(dir.c_str()) != 0) _exit(127);
        alarm(600);  // a run that waits for a key must still end
        execl(DRELVAN_BINARY, "drelvan", name.c_str(), option, static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    double t = Seconds(start);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? t : -1;
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 40;
    int runs = argc > 2 ? std::atoi(argv[2]) : 5;
    if (megabytes == 0 || runs <= 0) {
        std::fprintf(stderr, "usage: unshrink_bench [MB [RUNS [KEEP]]]\n");
        return 2;
    }
    const std::size_t total = megabytes << 20;
    struct Part {
        const char* Name;
        std::vector<uint8_t> Data;
    };
    std::vector<Part> parts;
    parts.push_back({"TEXT.DOC", ProseText(total * 4 / 10, 1)});
    parts.push_back({"PROGRAM.EXE", BinaryRecords(total * 4 / 10, 2)});
    parts.push_back({"RANDOM.BIN", RandomBytes(total / 10, 3)});
    parts.push_back({"RUNS.BMP", Runs(total - total * 9 / 10, 4)});

    ArchiveBuilder builder;
    std::size_t packedTotal = 0, outputTotal = 0;
    auto encodeStart = std::chrono::steady_clock::now();
    for (Part& p : parts) {
        Member m;
        m.Name = p.Name;
        m.Method = 1;
        m.Data = drelvan::testing::ShrinkEncode(p.Data);
        std::printf("%-12s %10zu bytes, shrunk to %10zu (%.1f%%)\n", p.Name, p.Data.size(), m.Data.size(),
                    100.0 * static_cast<double>(m.Data.size()) / static_cast<double>(p.Data.size()));
        packedTotal += m.Data.size();
        outputTotal += p.Data.size();
        m.Uncompressed = p.Data;
        builder.Add(std::move(m));
    }
    std::printf("encoded in %.2f s\n", Seconds(encodeStart));

    drelvan::testing::TempDir dir;
    std::vector<uint8_t> zip = builder.Build();
    dir.Write("BENCH.ZIP", zip);
    if (argc > 3) {
        FILE* keep = std::fopen((std::string(argv[3]) + "/BENCH.ZIP").c_str(), "wb");
        if (keep == nullptr || std::fwrite(zip.data(), 1, zip.size(), keep) != zip.size()) {
            std::fprintf(stderr, "cannot write %s/BENCH.ZIP\n", argv[3]);
            return 1;
        }
        std::fclose(keep);
    }
    const std::string archive = dir.File("BENCH.ZIP");
    const double mb = static_cast<double>(outputTotal) / (1 << 20);
    std::printf("archive: %.1f MB of output in %.1f MB\n", mb, static_cast<double>(packedTotal) / (1 << 20));

    // Extraction first: every file must hold exactly the bytes that were shrunk.
    if (RunProgram(dir.Path(), "BENCH.ZIP", nullptr) < 0) {
        std::printf("drelvan did not run (%s)\n", DRELVAN_BINARY);
        return 1;
    }
    for (const Part& p : parts) {
        std::vector<uint8_t> got = drelvan::testing::ReadFileBytes(dir.File(p.Name));
        if (got != p.Data) {
            std::fprintf(stderr, "%s: extracted bytes differ from the data\n", p.Name);
            return 1;
        }
        std::remove(dir.File(p.Name).c_str());
    }
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        double t = RunProgram(dir.Path(), "BENCH.ZIP", "/T");
        if (t < 0) {
            std::fprintf(stderr, "drelvan BENCH.ZIP /T did not end normally\n");
            return 1;
        }
        times.push_back(t);
    }
    double t = Median(times);
    std::printf("drelvan BENCH.ZIP /T: %.3f s, %.1f MB/s of output (median of %d runs)\n", t, mb / t, runs);
    return 0;
}
