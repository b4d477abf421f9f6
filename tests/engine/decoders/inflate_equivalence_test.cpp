// The codec's InflateDecoder against the engine's Inflate on the same inputs: both run
// on the engine as a member is extracted (the codec through DecodeMember), and must
// give the same bytes, status, CRC, progress calls, heap blocks left and input
// position (bytes fetched, exhaustion); the codec run from memory, quick and plain,
// must agree with them too.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "codec/member_decoder.h"
#include "engine/decoders/decoders.h"
#include "engine/member_io.h"
#include "fixtures/bit_writer.h"
#include "fixtures/codec_run.h"
#include "fixtures/decoder_harness.h"
#include "fixtures/differential.h"
#include "fixtures/temp_dir.h"
#include "fixtures/zlib_deflate.h"
#include "inflate_streams.h"
#include "support/heap.h"

namespace drelvan {
namespace {

using testing::DecodeOptions;
using testing::DecodeRun;

// Runs a decoder on the engine as RunDecoder does, on input read from a file, and
// also answers how many of the member's bytes it fetched.
struct EngineRun {
    // What RunDecoder would report; the status stays the engine's own status word, not a
    // CodecStatus.
    DecodeRun Run;
    int64_t Fetched = 0;
};

// Each call has its own folder and a fresh Engine, so nothing carries over between the two
// decoders being compared. The method is fixed at 8 here, whatever the options say.
EngineRun RunOnEngine(testing::DecoderFunction decoder, const std::vector<uint8_t>& data, const DecodeOptions& options) {
    testing::TempDir dir;
    dir.Write("member.bin", data);
    const std::string outPath = dir.File("out.bin");
    Engine e;
    EngineInit(e);
    EngineRun result;
    std::size_t calls = 0;
    e.OnProgress = [&](uint32_t done, uint32_t total) {
        // Noted before the answer is worked out, so a refused call is in the list too, and both
        // decoders must be refused at the same figures.
        result.Run.Progress.emplace_back(done, total);
        const bool answer = options.ProgressAnswer ? options.ProgressAnswer(calls) : true;
        ++calls;
        return answer;
    };
    EXPECT_EQ(OpenForRead(e.ArchiveFile, dir.File("member.bin")), 0);
    e.CurrentHeader.Method = 8;
    e.CurrentHeader.UncompressedSize = options.UncompressedSize;
    e.CurrentHeader.CompressedSize = static_cast<uint32_t>(data.size());
    ResetMemberIo(e);
    HeapBlock<uint8_t> window(kOutWindowSize);
    HeapBlock<uint8_t> input(kInBufferSize);
    e.OutWindow = window.Get();
    e.InBuffer = input.Get();
    EXPECT_EQ(CreateOrTruncate(e.OutputFile, outPath), 0);
    // Taken after the window and the input buffer are allocated, so the difference later counts
    // only blocks the decoder itself failed to return.
    const std::size_t blocksBefore = HeapBlocksInUse();
    if (options.HeapRequests) SetHeapRequestLimit(*options.HeapRequests);
    decoder(e);
    // Lifted before the flush and the next run, which must not be refused memory.
    SetHeapRequestLimit(std::nullopt);
    result.Run.HeapBlocksAfter = HeapBlocksInUse() - blocksBefore;
    // The tail in the window is written before the results are read, and only after success. When
    // decoding failed, the file holds just what was flushed on the way.
    if (e.OutIndex > 0 && e.StatusCode == 0) FlushOutput(e);
    CloseFile(e.OutputFile);
    result.Run.Status = e.StatusCode;
    // RunningCrc lacks the final inversion of CRC-32, which is made up for here.
    result.Run.Crc = ~e.RunningCrc;
    result.Run.BytesOut = e.BytesOut;
    result.Run.InputExhausted = e.InputExhausted;
    result.Run.Output = testing::ReadFileBytes(outPath);
    // Bytes read from the file less those still unread in InBuffer (InIndex is past
    // InCount when nothing is buffered).
    int64_t read = 0;
    // The member starts at offset 0 of its file, so the position is the number of bytes read.
    EXPECT_EQ(FilePosition(e.ArchiveFile, read), 0);
    // With 100 bytes read, InCount 100 and InIndex 81, the bytes 81 to 100 are unread: 100 - 81 +
    // 1 = 20, so 80 were fetched.
    int64_t unread = static_cast<int64_t>(e.InCount) - static_cast<int64_t>(e.InIndex) + 1;
    // Once the input is exhausted the index no longer tells of unread bytes, and everything read
    // counts as fetched.
    if (unread < 0 || e.InputExhausted) unread = 0;
    result.Fetched = read - unread;
    return result;
}

// The codec's status as the engine turns it into a status word.
uint16_t EngineStatusOf(codec::CodecStatus status) {
    // Everything but bad data and lack of memory becomes 0, because the engine has no separate
    // word for the other outcomes.
    switch (status) {
        case codec::CodecStatus::InvalidData:
            return ecFormatError;
        case codec::CodecStatus::NoMemory:
            return dos::kInsufficientMemory;
        default:
            return 0;
    }
}

// Inflate sets the standard, and DecodeMember must match it under the same options. The options
// come by value, so setting the method here leaves the caller's copy alone.
void ExpectEquivalent(const std::vector<uint8_t>& data, DecodeOptions options = {}) {
    options.Method = 8;
    const EngineRun old = RunOnEngine(Inflate, data, options);
    const EngineRun now = RunOnEngine(DecodeMember, data, options);
    EXPECT_EQ(now.Run.Status, old.Run.Status);
    EXPECT_EQ(now.Run.BytesOut, old.Run.BytesOut);
    EXPECT_EQ(now.Run.Crc, old.Run.Crc);
    EXPECT_EQ(now.Run.InputExhausted, old.Run.InputExhausted);
    EXPECT_EQ(now.Run.HeapBlocksAfter, old.Run.HeapBlocksAfter);
    EXPECT_EQ(now.Run.Progress, old.Run.Progress);
    EXPECT_TRUE(now.Run.Output == old.Run.Output) << "the outputs differ";
    EXPECT_EQ(now.Fetched, old.Fetched) << "the input positions differ";

    // From memory, every way of running the codec; without a refused progress call or
    // a heap limit, the same as the engine's run.
    if (!options.ProgressAnswer && !options.HeapRequests) {
        const codec::MemberParams params{codec::kMethodDeflated, 0, options.UncompressedSize};
        // The call compares the codec's ways of running with one another and returns one result,
        // so a single comparison with the engine covers them all.
        const testing::CodecRunResult run = testing::ExpectSameCodecRuns(params, data);
        EXPECT_EQ(EngineStatusOf(run.Status), old.Run.Status);
        // After an error the engine run leaves its tail unwritten, so its output and position are
        // no fair measure for the memory run; only the status is compared then.
        if (old.Run.Status == 0) {
            EXPECT_TRUE(run.Output == old.Run.Output) << "the memory run's output differs";
            EXPECT_EQ(run.Exhausted, old.Run.InputExhausted);
            EXPECT_EQ(static_cast<int64_t>(run.InputFetched), old.Fetched);
        }
    }
}

TEST(InflateEquivalence, ZlibStreamsOfEveryLevelAndStrategy) {
    if (!testing::HaveZlib()) GTEST_SKIP() << "built without zlib";
    const std::vector<uint8_t> data = testing::MixedSample(120000, 3);
    for (int level = 0; level <= 9; ++level) {
        // These are zlib's default, filtered, Huffman-only, run-length and fixed-code strategies.
        // Together with level 0, which only stores, they bring out all three block types of
        // deflate.
        for (int strategy : {0, 1, 2, 3, 4}) {
            SCOPED_TRACE(std::to_string(level) + "/" + std::to_string(strategy));
            DecodeOptions o;
            o.UncompressedSize = static_cast<uint32_t>(data.size());
            ExpectEquivalent(testing::ZlibDeflate(data, level, strategy), o);
        }
    }
}

TEST(InflateEquivalence, CutAndMutatedStreams) {
    if (!testing::HaveZlib()) GTEST_SKIP() << "built without zlib";
    std::vector<uint8_t> text;
    // The phrase has 20 characters and repeats, but every 97th byte is raised by one, so matches
    // are plentiful and yet keep being broken off at changing places.
    for (int i = 0; i < 3000; ++i) text.push_back(static_cast<uint8_t>("inflate the archive "[i % 20] + (i % 97 == 0)));
    for (int strategy : {0, 2, 4}) {
        const std::vector<uint8_t> packed = testing::ZlibDeflate(text, 6, strategy);
        // Every cut up to 16 is tried, then the steps grow with the length: 16 is followed by 18,
        // and 160 by 171. The block header is thus covered closely without decoding a long stream
        // at every length.
        for (std::size_t cut = 0; cut < packed.size(); cut += 1 + cut / 16) {
            SCOPED_TRACE(std::to_string(strategy) + " cut " + std::to_string(cut));
            ExpectEquivalent(std::vector<uint8_t>(packed.begin(), packed.begin() + static_cast<long>(cut)));
        }
    }
    const std::vector<uint8_t> sample = testing::MixedSample(60000, 9);
    uint32_t seed = 50;
    for (int level : {1, 6, 9}) {
        const auto damaged = testing::Mutations(testing::ZlibDeflate(sample, level), seed++, 40);
        for (std::size_t i = 0; i < damaged.size(); ++i) {
            SCOPED_TRACE(std::to_string(level) + " damaged " + std::to_string(i));
            // No size is given: a deflate stream marks its own end.
            ExpectEquivalent(damaged[i]);
        }
    }
}

TEST(InflateEquivalence, RandomBytes) {
    std::mt19937 rng(77);
    for (int k = 0; k < 600; ++k) {
        // Every tenth stream may be up to 20000 bytes long, the others at most 60.
        std::vector<uint8_t> s(1 + rng() % (k % 10 == 0 ? 20000 : 60));
        for (auto& b : s) b = static_cast<uint8_t>(rng());
        // Bits 1 and 2 of the first byte are the block type. Two rounds in three force them to
        // fixed or dynamic codes, so 0xFF becomes 0xFB or 0xFD; the remaining round leaves them to
        // chance, which also brings stored blocks and the reserved type. Bit 0, the last-block
        // mark, stays random.
        if (k % 3 != 0) s[0] = static_cast<uint8_t>((s[0] & ~0x06u) | (k % 3 == 1 ? 0x02u : 0x04u));
        SCOPED_TRACE(k);
        ExpectEquivalent(s);
        // Stops at the first failing stream, so its trace isn't buried under hundreds more.
        if (::testing::Test::HasFailure()) break;
    }
}

TEST(InflateEquivalence, HandBuiltStreams) {
    using testing::BitWriter;
    std::vector<std::vector<uint8_t>> streams;
    {
        BitWriter w;
        testing::PutHeader(w, true, 1);
        // Nothing is out yet, so this match of 10 bytes at distance 100 lies wholly before the
        // start of the output.
        testing::PutFixedMatch(w, 10, 100);
        // 40000 literals are more than the 32768-byte window, so it has wrapped and every distance
        // below points at real output.
        for (int i = 0; i < 40000; ++i) testing::PutFixedSymbol(w, static_cast<unsigned>('a' + i % 23));
        for (unsigned d : {1u, 2u, 3u, 5u, 7u, 8u, 9u, 31u, 32768u, 32767u, 4000u}) {
            // Lengths on both sides of 8 and 16 meet distances below, at and above them, so copies
            // that overlap their own output and copies that don't are both covered.
            for (unsigned len : {3u, 4u, 7u, 8u, 9u, 16u, 17u, 258u}) testing::PutFixedMatch(w, len, d);
        }
        testing::PutFixedSymbol(w, 256);
        streams.push_back(w.Bytes());
    }
    // The fixed code has room for symbols 286 and 287, but deflate gives them no meaning. The 3000
    // literals before them make the error come after output has been produced.
    for (unsigned bad : {286u, 287u}) {
        BitWriter w;
        testing::PutHeader(w, true, 1);
        for (int i = 0; i < 3000; ++i) testing::PutFixedSymbol(w, 'x');
        testing::PutFixedSymbol(w, bad);
        streams.push_back(w.Bytes());
    }
    for (unsigned code : {30u, 31u}) {
        BitWriter w;
        testing::PutHeader(w, true, 1);
        for (int i = 0; i < 3000; ++i) testing::PutFixedSymbol(w, 'y');
        // Symbol 257 is length 3 without extra bits, so the distance code follows at once; codes
        // 30 and 31 exist in the fixed code but stand for no distance.
        testing::PutFixedSymbol(w, 257);
        testing::PutFixedDistanceCode(w, code);
        streams.push_back(w.Bytes());
    }
    for (std::size_t i = 0; i < streams.size(); ++i) {
        SCOPED_TRACE(i);
        ExpectEquivalent(streams[i]);
    }
}

TEST(InflateEquivalence, RefusedProgressAndShortMemory) {
    if (!testing::HaveZlib()) GTEST_SKIP() << "built without zlib";
    const std::vector<uint8_t> data = testing::MixedSample(100000, 41);
    const std::vector<uint8_t> packed = testing::ZlibDeflate(data, 6);
    for (std::size_t refusal : {0u, 1u, 7u}) {
        SCOPED_TRACE(refusal);
        DecodeOptions o;
        o.ProgressAnswer = [refusal](std::size_t call) { return call < refusal; };
        ExpectEquivalent(packed, o);
    }
    // With a limit set, ExpectEquivalent leaves out the memory runs and compares only the two
    // engine runs: status, output so far, and no blocks kept by one that the other returned.
    for (std::size_t requests : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 9u, 30u}) {
        SCOPED_TRACE(requests);
        DecodeOptions o;
        o.HeapRequests = requests;
        ExpectEquivalent(packed, o);
    }
}

TEST(InflateEquivalence, CorpusMembersWholeAndDamaged) {
    const std::string corpus = testing::CorpusDir();
    if (corpus.empty()) GTEST_SKIP() << "the corpus folder ../shared/corpus is absent";
    uint32_t seed = 300;
    for (const char* archive : {"DEFLATE.ZIP", "DEFLATEX.ZIP", "DEFLATES.ZIP"}) {
        for (const testing::RawMember& m : testing::LocalMembers(testing::ReadFileBytes(corpus + "/" + archive))) {
            if (m.Method != 8) continue;
            SCOPED_TRACE(std::string(archive) + " " + m.Name);
            DecodeOptions o;
            o.UncompressedSize = m.UncompressedSize;
            ExpectEquivalent(m.Data, o);
            const auto damaged = testing::Mutations(m.Data, seed++, m.Data.size() > 100000 ? 6 : 12);
            for (std::size_t i = 0; i < damaged.size(); ++i) {
                SCOPED_TRACE(i);
                // Damaged copies keep the size of the whole member, as a damaged archive would
                // still state it.
                ExpectEquivalent(damaged[i], o);
            }
        }
    }
}

}  // namespace
}  // namespace drelvan
