// Speed of reduced members: generates about 40 MB of mixed data, reduces it with the
// test-side encoder at every factor, writes one archive per factor and times
// `drelvan ARCHIVE /T` on it. Figures are MB (10^6 bytes) of output per second, the
// best of several runs; one run more, with its output kept, checks that every member
// tested clean.
//
//   expand_bench [SIZE_MB [RUNS]]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "fixtures/archive_builder.h"
#include "fixtures/reduce_encoder.h"
#include "fixtures/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;
using drelvan::testing::ArchiveBuilder;
using drelvan::testing::Member;

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Text with a skewed vocabulary, fixed-size binary records, runs, noise and copies of
// earlier stretches: roughly what the archives of the era held.
std::vector<uint8_t> MixedData(std::size_t size) {
    static const char* const kWords[] = {
        "the ",     "of ",    "and ",    "to ",      "a ",       "in ",      "is ",      "file ",   "archive ",
        "member ",  "DOS ",   "disk ",   "program ", "data ",    "byte ",    "version ", "\r\n",    "; ",
        "MOV AX, ", "INT 21", "PUSH ",   "CALL ",    "RET\r\n",  "0x90, ",   "0000 ",    "FFFF ",   "copyright ",
        "(C) 1990", "README", "SETUP ",  "INSTALL ", "config ",  "memory ",  "option ",  "screen ", "printer "};
    std::mt19937 rng(1990);
    std::vector<uint8_t> out;
    out.reserve(size + 65536);
    while (out.size() < size) {
        switch (rng() % 8) {
            case 0:
            case 1:
            case 2:  // text; the first words come up far more often
                for (int i = 0, n = 200 + static_cast<int>(rng() % 2000); i < n; ++i) {
                    std::size_t pick = std::min<std::size_t>(rng() % std::size(kWords), rng() % std::size(kWords));
                    std::string w = kWords[pick];
                    out.insert(out.end(), w.begin(), w.end());
                }
                break;
            case 3:  // records of a binary file: a counter, flags and a little noise
                for (uint32_t i = 0, n = 100 + rng() % 1000; i < n; ++i) {
                    uint8_t rec[24] = {static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8), 0, 0, 'R', 'E', 'C', 0};
                    rec[8 + rng() % 16] = static_cast<uint8_t>(rng());
                    rec[12] = 0x90;
                    out.insert(out.end(), rec, rec + sizeof rec);
                }
                break;
            case 4:  // a run, as in images and padding
                out.insert(out.end(), 16 + rng() % 8000, static_cast<uint8_t>(rng() % 4 == 0 ? 0 : rng()));
                break;
            case 5:  // noise: already compressed data
                for (uint32_t i = 0, n = 512 + rng() % 8000; i < n; ++i) out.push_back(static_cast<uint8_t>(rng()));
                break;
            default: {  // a stretch seen shortly before, changed here and there
                if (out.size() < 5000) break;
                std::size_t from = out.size() - 1 - rng() % 4000;
                std::size_t len = 64 + rng() % 4000;
                for (std::size_t i = 0; i < len; ++i) {
                    out.push_back(rng() % 64 == 0 ? static_cast<uint8_t>(rng()) : out[from + i]);
                }
                break;
            }
        }
    }
    out.resize(size);
    return out;
}

// True when the program's output names count members as tested and shows no result text.
bool TestedClean(const std::string& log, std::size_t count) {
    std::vector<uint8_t> bytes = drelvan::testing::ReadFileBytes(log);
    std::string text(bytes.begin(), bytes.end());
    std::size_t tested = 0;
    for (std::size_t at = text.find("Testing"); at != std::string::npos; at = text.find("Testing", at + 1)) ++tested;
    for (const char* failure : {"Corrupted", "Unknown", "Cannot", "memory"}) {
        if (text.find(failure) != std::string::npos) return false;
    }
    return tested == count;
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t sizeMb = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 40;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
    const std::size_t total = sizeMb * 1000000;
    const std::size_t memberSize = 4000000;

    std::vector<uint8_t> data = MixedData(total);
    drelvan::testing::TempDir dir;
    const std::string program = DRELVAN_BINARY;
    if (!drelvan::testing::FileExists(program)) {
        std::printf("%s is not built\n", program.c_str());
        return 1;
    }
    std::printf("reduced data: %zu MB of mixed data in members of %zu MB, best of %d runs\n", sizeMb,
                memberSize / 1000000, runs);
    std::printf("%-8s %10s %8s %12s %16s\n", "factor", "packed MB", "ratio", "encode MB/s", "drelvan /T MB/s");

    for (int factor = 1; factor <= 4; ++factor) {
        ArchiveBuilder builder;
        std::size_t packedBytes = 0;
        Clock::time_point encodeStart = Clock::now();
        for (std::size_t at = 0, k = 0; at < data.size(); at += memberSize, ++k) {
            std::vector<uint8_t> part(data.begin() + static_cast<long>(at),
                                      data.begin() + static_cast<long>(std::min(at + memberSize, data.size())));
            Member m;
            m.Name = "PART" + std::to_string(k) + ".DAT";
            m.Method = static_cast<uint16_t>(factor + 1);
            m.Data = drelvan::testing::ReduceEncode(part, factor);
            packedBytes += m.Data.size();
            m.Uncompressed = std::move(part);
            builder.Add(std::move(m));
        }
        double encodeSeconds = SecondsSince(encodeStart);
        // Named relative to its folder: a leading `/` would read as an option.
        const std::string archive = "R" + std::to_string(factor) + ".ZIP";
        dir.Write(archive, builder.Build());
        const std::string run = "cd '" + dir.Path() + "' && '" + program + "' " + archive + " /T < /dev/null";

        // One run whose output is kept, to be sure every member tests clean.
        const std::string log = dir.File("T" + std::to_string(factor) + ".LOG");
        const std::string checked = run + " > '" + log + "'";
        if (std::system(checked.c_str()) != 0 || !TestedClean(log, (data.size() + memberSize - 1) / memberSize)) {
            std::printf("factor %d: %s did not test every member clean\n", factor, checked.c_str());
            return 1;
        }
        double bestProgram = 1e30;
        const std::string command = run + " > /dev/null";
        for (int r = 0; r < runs; ++r) {
            Clock::time_point start = Clock::now();
            if (std::system(command.c_str()) != 0) {
                std::printf("factor %d: %s failed\n", factor, command.c_str());
                return 1;
            }
            bestProgram = std::min(bestProgram, SecondsSince(start));
        }
        const double mb = static_cast<double>(data.size()) / 1e6;
        std::printf("%-8d %10.2f %7.1f%% %12.1f %16.1f\n", factor, static_cast<double>(packedBytes) / 1e6,
                    100.0 * static_cast<double>(packedBytes) / static_cast<double>(data.size()), mb / encodeSeconds,
                    mb / bestProgram);
    }
    return 0;
}
