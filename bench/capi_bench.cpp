// The public C calls timed against each other: every member of each archive given
// is decoded from memory with drelvan_decompress (one call) and through the push
// stream with the member's data in 4 KB pieces and 64 KB of output room per call;
// both must give DRELVAN_OK and the member's CRC-32. Prints per archive the output
// MB/s of each way (1 MB = 10^6 bytes, best of the runs) and the stream's time over
// the one call's.
//
//   capi_bench [--runs N] [--loops N] [--way both|one|stream] ARCHIVE...
//
// --loops decodes every member N times per run (default 1); --way one or stream runs
// only that way, for timing the whole process from outside. Members are found
// through their local headers, which must hold the sizes.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "drelvan/drelvan.h"
#include "fixtures/temp_dir.h"

namespace {

struct Member {
    int Method = 0;
    unsigned Flags = 0;
    uint32_t Crc = 0;
    std::size_t Size = 0;
    const uint8_t* Data = nullptr;
    std::size_t DataSize = 0;
};

uint32_t Le(const std::vector<uint8_t>& z, std::size_t i, int n) {
    uint32_t v = 0;
    for (int k = n - 1; k >= 0; --k) v = (v << 8) | z[i + static_cast<std::size_t>(k)];
    return v;
}

std::vector<Member> FindMembers(const std::vector<uint8_t>& z) {
    std::vector<Member> members;
    std::size_t p = 0;
    while (p + 30 <= z.size() && Le(z, p, 4) == 0x04034b50u) {
        Member m;
        m.Flags = Le(z, p + 6, 2);
        m.Method = static_cast<int>(Le(z, p + 8, 2));
        m.Crc = Le(z, p + 14, 4);
        m.DataSize = Le(z, p + 18, 4);
        m.Size = Le(z, p + 22, 4);
        const std::size_t data = p + 30 + Le(z, p + 26, 2) + Le(z, p + 28, 2);
        if (data + m.DataSize > z.size()) break;
        m.Data = z.data() + data;
        members.push_back(m);
        p = data + m.DataSize;
    }
    return members;
}

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "capi_bench: %s\n", what.c_str());
    std::exit(1);
}

void Check(int result, const Member& m, const std::vector<uint8_t>& out, const char* way) {
    if (result != DRELVAN_OK) Fail(std::string(way) + ": " + drelvan_result_text(result));
    if (drelvan_crc32(0, out.data(), m.Size) != m.Crc) Fail(std::string(way) + ": the CRC-32 differs");
}

void OneCall(const Member& m, std::vector<uint8_t>& out) {
    std::size_t written = 0;
    Check(drelvan_decompress(m.Method, m.Flags, m.Data, m.DataSize, out.data(), m.Size, &written), m, out, "one call");
}

void Stream(const Member& m, std::vector<uint8_t>& out) {
    constexpr std::size_t kPiece = 4096;
    constexpr std::size_t kRoom = 65536;
    drelvan_stream* stream = nullptr;
    if (drelvan_stream_new(&stream, m.Method, m.Flags, m.Size) != DRELVAN_OK) Fail("no stream");
    std::size_t given = 0;
    const unsigned char* in = m.Data;
    std::size_t inLeft = 0;
    unsigned char* at = out.data();
    int result = DRELVAN_MORE;
    while (result == DRELVAN_MORE) {
        // The untaken rest of the last piece and, once that is used up, the next piece.
        if (inLeft == 0 && given < m.DataSize) {
            inLeft = std::min(kPiece, m.DataSize - given);
            given += inLeft;
        }
        std::size_t outLeft = std::min(kRoom, static_cast<std::size_t>(out.data() + m.Size - at));
        result = drelvan_stream_decode(stream, &in, &inLeft, &at, &outLeft, given == m.DataSize);
    }
    drelvan_stream_free(stream);
    Check(result, m, out, "stream");
}

using Way = void (*)(const Member&, std::vector<uint8_t>&);

double Seconds(Way way, const std::vector<Member>& members, std::vector<uint8_t>& out, int loops) {
    const auto start = std::chrono::steady_clock::now();
    for (int loop = 0; loop < loops; ++loop) {
        for (const Member& m : members) way(m, out);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 5;
    int loops = 1;
    std::string which = "both";
    std::vector<std::string> archives;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if ((arg == "--runs" || arg == "--loops" || arg == "--way") && i + 1 < argc) {
            const std::string value = argv[++i];
            if (arg == "--runs") runs = std::max(1, std::atoi(value.c_str()));
            if (arg == "--loops") loops = std::max(1, std::atoi(value.c_str()));
            if (arg == "--way") which = value;
        } else {
            archives.push_back(arg);
        }
    }
    if (archives.empty() || (which != "both" && which != "one" && which != "stream")) {
        std::fprintf(stderr, "usage: capi_bench [--runs N] [--loops N] [--way both|one|stream] ARCHIVE...\n");
        return 2;
    }
    if (which == "both") std::printf("| archive | output MB | one call MB/s | stream MB/s | stream / one call |\n|---|---|---|---|---|\n");
    for (const std::string& path : archives) {
        const std::vector<uint8_t> zip = drelvan::testing::ReadFileBytes(path);
        std::vector<Member> members = FindMembers(zip);
        std::size_t largest = 0;
        double bytes = 0;
        for (const Member& m : members) {
            largest = std::max(largest, m.Size);
            bytes += static_cast<double>(m.Size) * loops;
        }
        if (members.empty()) Fail(path + ": no members");
        std::vector<uint8_t> out(largest);
        if (which != "both") {
            const Way way = which == "one" ? &OneCall : &Stream;
            for (int run = 0; run < runs; ++run) Seconds(way, members, out, loops);
            continue;
        }
        double one = 1e30;
        double stream = 1e30;
        // In turn, so that a drift of the machine's speed reaches both.
        for (int run = 0; run < runs; ++run) {
            one = std::min(one, Seconds(&OneCall, members, out, loops));
            stream = std::min(stream, Seconds(&Stream, members, out, loops));
        }
        const std::string name = path.substr(path.find_last_of('/') + 1);
        std::printf("| %s | %.1f | %.1f | %.1f | %.3f |\n", name.c_str(), bytes / 1e6, bytes / 1e6 / one,
                    bytes / 1e6 / stream, stream / one);
    }
    return 0;
}
