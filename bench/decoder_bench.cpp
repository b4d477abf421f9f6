// Decoder throughput in process: runs one decoder over every member of an archive,
// without the per-member work of the driver and the front end, and times the quick
// path against the plain one where a decoder has both. Codec decoders run on the
// member's bytes in memory into a sink that only folds the CRC-32; decoders still on
// the engine read the archive file and write to the null device. Every way must give
// the same CRC-32 for every member; the program says so and fails otherwise.
//
//   decoder_bench ARCHIVE [RUNS]     (default 5 runs; the median is printed)
//
// Members are found through their local headers, which must hold the sizes (as the
// archives of make_bench_data do).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "codec/bit_input.h"
#include "codec/crc32.h"
#include "codec/member_decoder.h"
#include "codec/output_window.h"
#include "codec/source.h"
#include "engine/engine_state.h"
#include "engine/member_io.h"
#include "fixtures/temp_dir.h"
#include "support/heap.h"
#include "support/platform.h"

namespace {

using namespace drelvan;

struct MemberAt {
    int64_t DataOffset;
    CentralHeader Header;
};

uint32_t U16(const std::vector<uint8_t>& z, std::size_t i) { return z[i] | (z[i + 1] << 8); }
uint32_t U32(const std::vector<uint8_t>& z, std::size_t i) { return U16(z, i) | (U16(z, i + 2) << 16); }

std::vector<MemberAt> FindMembers(const std::vector<uint8_t>& z) {
    std::vector<MemberAt> members;
    std::size_t p = 0;
    while (p + 30 <= z.size() && U32(z, p) == 0x04034b50u) {
        MemberAt m{};
        m.Header.Flags = static_cast<uint16_t>(U16(z, p + 6));
        m.Header.Method = static_cast<uint16_t>(U16(z, p + 8));
        m.Header.Crc32 = U32(z, p + 14);
        m.Header.CompressedSize = U32(z, p + 18);
        m.Header.UncompressedSize = U32(z, p + 22);
        m.DataOffset = static_cast<int64_t>(p + 30 + U16(z, p + 26) + U16(z, p + 28));
        members.push_back(m);
        p = static_cast<std::size_t>(m.DataOffset) + m.Header.CompressedSize;
    }
    return members;
}

// Folds every flush into the CRC-32 and keeps nothing.
class CrcSink final : public codec::Sink {
public:
    codec::SinkAnswer Take(const uint8_t* data, std::size_t size) override {
        codec::UpdateCrc(Crc, data, static_cast<uint32_t>(size));
        return {size, false};
    }
    uint32_t Crc = 0xFFFFFFFF;
};

using CodecRun = codec::CodecStatus (*)(const codec::MemberParams&, Heap&, codec::BitInput&, codec::OutputWindow&);

template <codec::DecodePath kPath>
codec::CodecStatus RunMemberDecoder(const codec::MemberParams& params, Heap& heap, codec::BitInput& in,
                                    codec::OutputWindow& out) {
    codec::MemberDecoder decoder(params, heap, kPath);
    return decoder.Run(in, out);
}
constexpr CodecRun kQuick = RunMemberDecoder<codec::DecodePath::Quick>;
[[maybe_unused]] constexpr CodecRun kPlain = RunMemberDecoder<codec::DecodePath::Plain>;

struct Way {
    const char* Name;
    void (*Decoder)(Engine&);  // on the engine, or
    CodecRun Codec;            // on the codec
};

// The ways of decoding one method: the quick one first.
std::vector<Way> WaysFor(uint16_t method) {
    switch (method) {
        case 0:
            return {{"Stored", nullptr, kQuick}};
        case 1:
            return {{"Unshrink", nullptr, kQuick}, {"UnshrinkPlain", nullptr, kPlain}};
        case 2:
        case 3:
        case 4:
        case 5:
            return {{"Expand", nullptr, kQuick}, {"ExpandPlain", nullptr, kPlain}};
        case 6:
            return {{"Explode", nullptr, kQuick}, {"ExplodePlain", nullptr, kPlain}};
        case 8:
            return {{"Inflate", nullptr, kQuick}, {"InflatePlain", nullptr, kPlain}};
        default:
            return {};
    }
}

// Decodes every member from memory with a codec decoder; returns the seconds taken
// and the CRCs.
double RunAllOnCodec(const std::vector<uint8_t>& zip, const std::vector<MemberAt>& members, CodecRun run,
                     std::vector<uint32_t>& crcs) {
    crcs.clear();
    std::vector<uint8_t> window(codec::kWindowSize);
    auto start = std::chrono::steady_clock::now();
    for (const MemberAt& m : members) {
        Heap heap;
        codec::MemorySource source(zip.data() + m.DataOffset, m.Header.CompressedSize);
        CrcSink sink;
        codec::OutputWindow out(window.data(), sink);
        codec::BitInput in(source);
        const codec::MemberParams params{m.Header.Method, m.Header.Flags, m.Header.UncompressedSize};
        const codec::CodecStatus status = run(params, heap, in, out);
        if (out.Index > 0) out.Flush();
        crcs.push_back(status == codec::CodecStatus::StreamEnd ? ~sink.Crc : 0);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Decodes every member with the decoder; returns the seconds taken and the CRCs.
double RunAll(const std::string& path, const std::vector<MemberAt>& members, void (*decoder)(Engine&),
              std::vector<uint32_t>& crcs) {
    Engine e;
    EngineInit(e);
    if (OpenForRead(e.ArchiveFile, path) != 0 || CreateOrTruncate(e.OutputFile, "NUL") != 0) {
        std::fprintf(stderr, "cannot open %s or the null device\n", path.c_str());
        std::exit(1);
    }
    crcs.clear();
    auto start = std::chrono::steady_clock::now();
    for (const MemberAt& m : members) {
        e.StatusCode = 0;
        e.CurrentHeader = m.Header;
        SeekTo(e.ArchiveFile, m.DataOffset);
        ResetMemberIo(e);
        HeapBlock<uint8_t> window(kOutWindowSize);
        HeapBlock<uint8_t> input(kInBufferSize);
        e.OutWindow = window.Get();
        e.InBuffer = input.Get();
        decoder(e);
        if (e.OutIndex > 0 && e.StatusCode == 0) FlushOutput(e);
        crcs.push_back(e.StatusCode == 0 ? ~e.RunningCrc : 0);
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    CloseFile(e.ArchiveFile);
    CloseFile(e.OutputFile);
    return seconds;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: decoder_bench ARCHIVE [RUNS]\n");
        return 2;
    }
    const std::string path = argv[1];
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const std::vector<uint8_t> zip = drelvan::testing::ReadFileBytes(path);
    const std::vector<MemberAt> members = FindMembers(zip);
    if (members.empty()) {
        std::fprintf(stderr, "%s: no members found through local headers\n", path.c_str());
        return 1;
    }
    double bytes = 0;
    for (const MemberAt& m : members) bytes += m.Header.UncompressedSize;
    const std::vector<Way> ways = WaysFor(members[0].Header.Method);
    std::vector<uint32_t> first;
    int failures = 0;
    for (const Way& way : ways) {
        std::vector<double> seconds;
        std::vector<uint32_t> crcs;
        for (int r = 0; r < runs; ++r) {
            seconds.push_back(way.Codec != nullptr ? RunAllOnCodec(zip, members, way.Codec, crcs)
                                                   : RunAll(path, members, way.Decoder, crcs));
        }
        std::sort(seconds.begin(), seconds.end());
        double median = seconds[seconds.size() / 2];
        std::size_t bad = 0;
        for (std::size_t i = 0; i < members.size(); ++i) {
            if (crcs[i] != members[i].Header.Crc32) ++bad;
        }
        bool same = first.empty() || crcs == first;
        if (first.empty()) first = crcs;
        if (!same) ++failures;
        std::printf("%-14s %zu members, %.1f MB: %.3f s, %.0f MB/s, %zu bad CRCs%s\n", way.Name, members.size(),
                    bytes / 1e6, median, bytes / 1e6 / median, bad, same ? "" : ", OUTPUT DIFFERS FROM THE QUICK PATH");
    }
    return failures == 0 ? 0 : 1;
}
