// Inflate throughput: a generated archive of deflated members (zlib level 6, about
// 20 MB of mixed text and binary data each, 128 MB in all by default) is written to
// a file; the program extracts it once (the files must equal the data), then
// `drelvan ARCHIVE /T` is timed the way a user runs it. Prints MB/s of decoded output
// (1 MB = 2^20 bytes, median of the runs) and the instructions per output byte, from
// `perf stat` where the machine counts instructions, else from callgrind on a smaller
// archive of the same kind of data. `unzip -tqq` is timed beside it when installed.
//
//   inflate_bench [MB [RUNS [ARCHIVE]]]    (defaults: 128 MB, 5 runs, a temporary file)
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures/archive_builder.h"
#include "fixtures/temp_dir.h"
#include "fixtures/zlib_deflate.h"

namespace {

using drelvan::testing::ArchiveBuilder;
using drelvan::testing::Member;

constexpr std::size_t kMemberSize = 20u << 20;

// Prose-like text: words of skewed frequency, punctuation, CR LF line ends.
void AppendText(std::vector<uint8_t>& out, std::size_t n, std::mt19937& rng) {
    static const char* const kWords[] = {
        "the",    "of",      "and",    "to",      "a",       "in",      "is",     "that",    "for",   "it",
        "as",     "with",    "was",    "on",      "be",      "by",      "member", "archive", "file",  "data",
        "inflate", "window", "table",  "code",    "length",  "distance", "block", "header",  "DOS",   "drive",
        "memory", "program", "format", "version", "release", "written", "copy",   "between", "which", "their"};
    constexpr std::size_t kCount = sizeof(kWords) / sizeof(kWords[0]);
    const std::size_t end = out.size() + n;
    std::size_t column = 0;
    while (out.size() < end) {
        std::size_t a = rng() % kCount, b = rng() % kCount;
        std::string word = kWords[std::min(a, b)];
        if (rng() % 11 == 0) word[0] = static_cast<char>(word[0] & ~0x20);
        word += rng() % 13 == 0 ? ", " : " ";
        column += word.size();
        if (column > 72) {
            word += "\r\n";
            column = 0;
        }
        for (char c : word) out.push_back(static_cast<uint8_t>(c));
    }
    out.resize(end);
}

// Program-like binary: opcode bytes, little-endian counters, small values, zero padding.
void AppendBinary(std::vector<uint8_t>& out, std::size_t n, std::mt19937& rng) {
    static const uint8_t kOps[] = {0x8B, 0x89, 0xE8, 0x50, 0x55, 0xC3, 0x74, 0x75, 0xEB, 0x83, 0x33, 0xB8, 0x00, 0xFF};
    const std::size_t end = out.size() + n;
    uint32_t counter = rng();
    while (out.size() < end) {
        switch (rng() % 5) {
            case 0:
                for (int i = 0; i < 12; ++i) out.push_back(kOps[rng() % sizeof(kOps)]);
                break;
            case 1:
                counter += 4 + rng() % 64;
                for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(counter >> (8 * i)));
                break;
            case 2:
                for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(rng() % 24));
                break;
            case 3:
                out.insert(out.end(), rng() % 40, 0);
                break;
            default:
                for (int i = 0; i < 6; ++i) out.push_back(static_cast<uint8_t>(rng()));
                break;
        }
    }
    out.resize(end);
}

// Chunks of text, binary, noise, runs and repeats of older data, so that matches of
// every length and distance occur.
std::vector<uint8_t> MixedData(std::size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> out;
    out.reserve(n);
    while (out.size() < n) {
        std::size_t chunk = std::min<std::size_t>(4096 + rng() % 61440, n - out.size());
        uint32_t pick = rng() % 100;
        if (pick < 40) {
            AppendText(out, chunk, rng);
        } else if (pick < 70) {
            AppendBinary(out, chunk, rng);
        } else if (pick < 80) {
            for (std::size_t i = 0; i < chunk; ++i) out.push_back(static_cast<uint8_t>(rng()));
        } else if (pick < 88) {
            while (chunk > 0) {
                std::size_t run = std::min<std::size_t>(1 + rng() % 2000, chunk);
                out.insert(out.end(), run, static_cast<uint8_t>(rng() % 4 == 0 ? rng() : 0));
                chunk -= run;
            }
        } else if (out.size() > 70000) {
            std::size_t distance = 1 + rng() % 65536;
            for (std::size_t i = 0; i < chunk; ++i) {
                uint8_t b = out[out.size() - distance];
                out.push_back(rng() % 50 == 0 ? static_cast<uint8_t>(b ^ 0x20) : b);
            }
        } else {
            AppendText(out, chunk, rng);
        }
    }
    return out;
}

struct Archive {
    std::vector<uint8_t> Zip;
    std::vector<std::vector<uint8_t>> Data;  // the members' bytes, for the extraction check
    std::vector<std::string> Names;
    std::size_t Output = 0;
    std::size_t Packed = 0;
};

Archive MakeArchive(std::size_t total, bool keepData) {
    Archive a;
    ArchiveBuilder builder;
    uint32_t seed = 1;
    for (std::size_t done = 0; done < total; done += kMemberSize, ++seed) {
        std::vector<uint8_t> data = MixedData(std::min(kMemberSize, total - done), seed);
        Member m;
        m.Name = "PART" + std::to_string(seed) + ".DAT";
        m.Method = 8;
        m.VersionNeeded = 20;
        m.Data = drelvan::testing::ZlibDeflate(data, 6);
        m.Crc = drelvan::testing::Crc32Of(data);
        m.UncompressedSize = static_cast<uint32_t>(data.size());
        a.Output += data.size();
        a.Packed += m.Data.size();
        a.Names.push_back(m.Name);
        if (keepData) a.Data.push_back(std::move(data));
        builder.Add(std::move(m));
    }
    a.Zip = builder.Build();
    return a;
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Runs argv in dir with no input and stdout discarded, stderr into errPath when given.
// Returns the seconds taken, or a negative value when it did not end with exit code 0.
double Run(const std::string& dir, const std::vector<std::string>& argv, const std::string& errPath = "") {
    std::vector<char*> args;
    for (const std::string& s : argv) args.push_back(const_cast<char*>(s.c_str()));
    args.push_back(nullptr);
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        int out = open("/dev/null", O_WRONLY);
        int in = open("/dev/null", O_RDONLY);
        int err = errPath.empty() ? out : open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || in < 0 || err < 0 || dup2(out, 1) < 0 || dup2(in, 0) < 0 || dup2(err, 2) < 0 ||
            chdir(dir.c_str()) != 0) {
            _exit(127);
        }
        alarm(1200);
        execvp(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    double t = Seconds(start);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? t : -1;
}

std::string ReadText(const std::string& path) {
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

bool OnPath(const std::string& tool) {
    return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// Instructions counted by `perf stat` for `drelvan archive /T`, or -1.
double PerfInstructions(const std::string& dir, const std::string& archive, const std::string& err) {
    if (!OnPath("perf")) return -1;
    if (Run(dir, {"perf", "stat", "-x,", "-e", "instructions:u", DRELVAN_BINARY, archive, "/T"}, err) < 0) return -1;
    std::istringstream lines(ReadText(err));
    std::string line;
    while (std::getline(lines, line)) {
        if (line.find("instructions") == std::string::npos) continue;
        char* end = nullptr;
        double n = std::strtod(line.c_str(), &end);
        if (end != line.c_str() && n > 0) return n;
    }
    return -1;
}

// Instructions counted by callgrind for `drelvan archive /T`, or -1.
double CallgrindInstructions(const std::string& dir, const std::string& archive, const std::string& err) {
    if (!OnPath("valgrind")) return -1;
    if (Run(dir, {"valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null", DRELVAN_BINARY, archive, "/T"},
            err) < 0) {
        return -1;
    }
    std::string text = ReadText(err);
    std::size_t at = text.find("Collected :");
    if (at == std::string::npos) return -1;
    return std::strtod(text.c_str() + at + 11, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 128;
    int runs = argc > 2 ? std::atoi(argv[2]) : 5;
    if (megabytes == 0 || runs <= 0) {
        std::fprintf(stderr, "usage: inflate_bench [MB [RUNS [ARCHIVE]]]\n");
        return 2;
    }
    if (!drelvan::testing::HaveZlib()) {
        std::fprintf(stderr, "inflate_bench needs zlib to make its deflate streams\n");
        return 1;
    }
    drelvan::testing::TempDir dir;
    const std::string archive = argc > 3 ? std::string(argv[3]) : dir.File("BENCH.ZIP");
    // The program takes a leading `/` for an option: it is run in the archive's folder
    // and given the bare file name.
    const std::size_t slash = archive.find_last_of('/');
    const std::string archiveDir = slash == std::string::npos ? "." : archive.substr(0, slash + (slash == 0));
    const std::string archiveName = slash == std::string::npos ? archive : archive.substr(slash + 1);

    auto encodeStart = std::chrono::steady_clock::now();
    Archive a = MakeArchive(megabytes << 20, true);
    if (!WriteFile(archive, a.Zip)) {
        std::fprintf(stderr, "cannot write %s\n", archive.c_str());
        return 1;
    }
    a.Zip.clear();
    a.Zip.shrink_to_fit();
    const double mb = static_cast<double>(a.Output) / (1 << 20);
    std::printf("%s: %zu deflated members, %.1f MB of output in %.1f MB (made in %.1f s)\n", archive.c_str(),
                a.Names.size(), mb, static_cast<double>(a.Packed) / (1 << 20), Seconds(encodeStart));

    // Extraction first: every file must hold exactly the bytes that were deflated.
    if (Run(archiveDir, {DRELVAN_BINARY, archiveName, "/P" + dir.Path() + "/"}) < 0) {
        std::fprintf(stderr, "drelvan %s did not run (%s)\n", archive.c_str(), DRELVAN_BINARY);
        return 1;
    }
    for (std::size_t i = 0; i < a.Names.size(); ++i) {
        if (drelvan::testing::ReadFileBytes(dir.File(a.Names[i])) != a.Data[i]) {
            std::fprintf(stderr, "%s: extracted bytes differ from the data\n", a.Names[i].c_str());
            return 1;
        }
        std::remove(dir.File(a.Names[i]).c_str());
    }
    a.Data.clear();

    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        double t = Run(archiveDir, {DRELVAN_BINARY, archiveName, "/T"});
        if (t < 0) {
            std::fprintf(stderr, "drelvan %s /T did not end normally\n", archive.c_str());
            return 1;
        }
        times.push_back(t);
    }
    const double t = Median(times);
    std::printf("drelvan ARCHIVE /T: %.3f s, %.1f MB/s of output (median of %d runs)\n", t, mb / t, runs);

    if (OnPath("unzip")) {
        std::vector<double> unzipTimes;
        for (int i = 0; i < runs; ++i) {
            double u = Run(dir.Path(), {"unzip", "-tqq", archive});
            if (u < 0) break;
            unzipTimes.push_back(u);
        }
        if (!unzipTimes.empty()) {
            double u = Median(unzipTimes);
            std::printf("unzip -tqq ARCHIVE:  %.3f s, %.1f MB/s of output (for comparison)\n", u, mb / u);
        }
    }

    double instructions = PerfInstructions(archiveDir, archiveName, dir.File("perf.txt"));
    if (instructions > 0) {
        std::printf("instructions: %.2f per output byte (perf stat)\n", instructions / static_cast<double>(a.Output));
        return 0;
    }
    // Callgrind is slow: count on 16 MB of the same kind of data.
    Archive small = MakeArchive(std::min<std::size_t>(megabytes, 16) << 20, false);
    const std::string smallPath = dir.File("SMALL.ZIP");
    if (!WriteFile(smallPath, small.Zip)) return 1;
    instructions = CallgrindInstructions(dir.Path(), "SMALL.ZIP", dir.File("callgrind.txt"));
    if (instructions > 0) {
        std::printf("instructions: %.2f per output byte (callgrind, %.0f MB archive; perf cannot count here)\n",
                    instructions / static_cast<double>(small.Output), static_cast<double>(small.Output) / (1 << 20));
    } else {
        std::printf("instructions: not measured (neither perf nor valgrind can count here)\n");
    }
    return 0;
}
