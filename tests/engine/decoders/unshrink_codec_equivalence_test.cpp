// TEMPORARY: the engine's Unshrink and UnshrinkPlain against the codec's decoder run
// through DecodeMember, on the archive file and the output file: same bytes, status,
// CRC, progress calls, input state and heap blocks. Deleted with the old decoder.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/decoders/decoders.h"
#include "engine/decoders/unshrink.h"
#include "engine/member_io.h"
#include "fixtures/bit_writer.h"
#include "fixtures/differential.h"
#include "fixtures/shrink_encoder.h"
#include "fixtures/temp_dir.h"
#include "support/heap.h"

namespace drelvan {
namespace {

using testing::DecodeOptions;
using testing::DecodeRun;

// Method 1 is set because DecodeMember picks its decoder from the header. CompressedSize stays at
// its default here, so a test that wants a false claim sets it on the returned options.
DecodeOptions Shrunk(std::size_t size) {
    DecodeOptions o;
    o.Method = 1;
    o.UncompressedSize = static_cast<uint32_t>(size);
    return o;
}

// Each older decoder is compared with DecodeMember and not with the other, so a mismatch shows
// which of the two differs.
void Same(const std::vector<uint8_t>& data, const DecodeOptions& options) {
    testing::ExpectSameRuns(Unshrink, DecodeMember, data, options);
    testing::ExpectSameRuns(UnshrinkPlain, DecodeMember, data, options);
}

// The width is given per code and does not follow the codes written, so a hand-built stream must
// itself use a larger width after a 256, 1 pair.
std::vector<uint8_t> Codes(const std::vector<std::pair<uint32_t, unsigned>>& codes) {
    testing::BitWriter w;
    for (auto [value, width] : codes) w.Put(value, width);
    return w.Bytes();
}

TEST(UnshrinkCodecEquivalence, EncoderStreams) {
    for (uint32_t seed : {7u, 8u}) {
        const std::vector<uint8_t> data = testing::MixedSample(300000, seed);
        testing::ShrinkOptions tool;
        testing::ShrinkOptions lazy;
        // Each variant changes one field of the default options, so a failing variant points at
        // one encoder setting.
        lazy.EagerWidening = false;
        testing::ShrinkOptions full;
        full.CodesWhileFull = 3000;
        testing::ShrinkOptions never;
        never.CodesWhileFull = testing::ShrinkOptions::kNever;
        testing::ShrinkOptions often;
        often.ClearInterval = 97;
        testing::ShrinkOptions plain;
        plain.UseNextFreeCode = false;
        for (const testing::ShrinkOptions& options : {tool, lazy, full, never, often, plain}) {
            const std::vector<uint8_t> packed = testing::ShrinkEncode(data, options);
            Same(packed, Shrunk(data.size()));
            const auto damaged = testing::Mutations(packed, seed, 40);
            // A damaged stream has no known right output. The test only asks that the decoders
            // agree on it, with the size of the undamaged data still declared.
            for (const auto& d : damaged) Same(d, Shrunk(data.size()));
        }
    }
}

TEST(UnshrinkCodecEquivalence, HandBuiltAndRandomStreams) {
    // The empty stream and the single byte hold fewer than the nine bits of a first code. Code 256
    // is followed by a sub-code: 1 widens, 2 clears partially, 7 does nothing. In 65, 257, 258,
    // 259 each code after the first names the entry about to be made, so the strings grow: 1 + 2 +
    // 3 + 4 = 10 bytes of A.
    std::vector<std::vector<uint8_t>> streams = {
        {},
        {0x41},
        Codes({{65, 9}}),
        Codes({{65, 9}, {257, 9}, {258, 9}, {259, 9}}),
        Codes({{65, 9}, {300, 9}, {66, 9}, {400, 9}}),
        Codes({{256, 9}, {65, 9}, {66, 9}}),
        Codes({{65, 9}, {256, 9}, {2, 9}, {66, 9}, {257, 9}}),
        Codes({{65, 9}, {256, 9}, {7, 9}, {66, 9}}),
        Codes({{300, 9}, {257, 9}, {65, 9}}),
        Codes({{65, 9}, {258, 9}, {66, 9}, {258, 9}, {67, 9}}),
        Codes({{65, 9}, {66, 9}, {400, 9}, {257, 9}, {256, 9}, {2, 9}, {67, 9}, {400, 9}, {68, 9}}),
    };
    std::vector<std::pair<uint32_t, unsigned>> widen = {{65, 9}};
    // Both codes of a widening pair are written at the old width; only the code after them is
    // wider.
    for (unsigned width = 9; width <= 13; ++width) {
        widen.push_back({256, width});
        widen.push_back({1, width});
    }
    // The fifth widening is sent at width 13, so this literal takes 14 bits, one more than the
    // widest code of the format.
    widen.push_back({66, 14});
    streams.push_back(Codes(widen));
    // The fixed seed gives the same streams on every run, so a failing index can be run again.
    std::mt19937 rng(3);
    for (int k = 0; k < 300; ++k) {
        std::vector<uint8_t> s(1 + rng() % 20000);
        for (auto& b : s) b = static_cast<uint8_t>(rng());
        // Some streams with many control codes and small codes, which build long strings.
        if (k % 3 == 1) {
            testing::BitWriter w;
            unsigned width = 9;
            for (int i = 0; i < 5000; ++i) {
                const uint32_t r = rng() % 100;
                // Once the width is 13, a draw below 3 falls through to the next branch, so
                // partial clears rise from 3 to 6 in 100 and the writer never goes past 13 bits.
                if (r < 3 && width < 13) {
                    w.Put(256, width);
                    w.Put(1, width);
                    ++width;
                } else if (r < 6) {
                    w.Put(256, width);
                    w.Put(2, width);
                } else {
                    // Draws of 6 to 49 stay below 260, which favours literals and the first table
                    // entries; the others take any value of the current width. A 256 drawn here
                    // turns the next code into a sub-code, so the decoder may widen while the
                    // writer does not. That is fine, as only agreement is checked.
                    w.Put(rng() % (r < 50 ? 260 : (1u << width)), width);
                }
            }
            s = w.Bytes();
        }
        streams.push_back(std::move(s));
    }
    for (std::size_t i = 0; i < streams.size(); ++i) {
        // The index names the stream: 0 to 10 are the hand-built ones, 11 is the widening one and
        // 12 to 311 are the random ones.
        SCOPED_TRACE(i);
        Same(streams[i], Shrunk(100000));
    }
}

TEST(UnshrinkCodecEquivalence, RefusedProgressShortMemoryShortArchive) {
    const std::vector<uint8_t> data = testing::MixedSample(200000, 13);
    const std::vector<uint8_t> packed = testing::ShrinkEncode(data);
    for (std::size_t refusal : {0u, 1u, 2u, 5u, 20u}) {
        DecodeOptions o = Shrunk(data.size());
        // This answer keeps refusing from the given call on, while the one below refuses a single
        // call and accepts the later ones, which shows whether one refusal is enough to stop.
        o.ProgressAnswer = [refusal](std::size_t call) { return call < refusal; };
        Same(packed, o);
        o.ProgressAnswer = [refusal](std::size_t call) { return call != refusal; };
        Same(packed, o);
    }
    for (std::size_t requests : {0u, 1u, 2u, 3u}) {
        DecodeOptions o = Shrunk(data.size());
        o.HeapRequests = requests;
        Same(packed, o);
    }
    // The sums step through blocks of 16386, 8193 and 8193 bytes. The second to fourth budgets are
    // one byte short of 16386, 24579 and 32772, and the last is exactly 32772.
    for (std::size_t budget : {0u, 16385u, 16386u + 8192u, 16386u + 8193u + 8192u, 16386u + 8193u + 8193u}) {
        DecodeOptions o = Shrunk(data.size());
        o.HeapBudget = budget;
        Same(packed, o);
    }
    for (uint32_t extra : {1u, 5000u}) {
        DecodeOptions o = Shrunk(data.size());
        o.CompressedSize = static_cast<uint32_t>(packed.size() + extra);
        Same(packed, o);
    }
    // The claimed size ends before the data does, so the decoders must stop at the claim although
    // the file goes on. The packed stream must be longer than 10000 bytes, or the subtraction
    // would wrap.
    for (uint32_t less : {1u, 4096u, 10000u}) {
        DecodeOptions o = Shrunk(data.size());
        o.CompressedSize = static_cast<uint32_t>(packed.size() - less);
        Same(packed, o);
    }
}

// A member whose archive read fails once the k-th progress call has been made: the
// archive file is closed under the decoder.
struct FailRun {
    std::vector<uint8_t> Output;
    uint16_t Status = 0;
    uint32_t Crc = 0;
    int64_t BytesOut = 0;
    bool InputExhausted = false;
    std::vector<uint32_t> Progress;
};

// failAt counts from zero. The engine is set up by hand because the progress hook has to reach its
// archive file.
FailRun RunWithReadFailure(void (*decoder)(Engine&), const std::vector<uint8_t>& data, std::size_t failAt) {
    testing::TempDir dir;
    dir.Write("member.bin", data);
    Engine e;
    EngineInit(e);
    FailRun run;
    std::size_t calls = 0;
    e.OnProgress = [&](uint32_t done, uint32_t) {
        run.Progress.push_back(done);
        if (calls++ == failAt) CloseFile(e.ArchiveFile);
        // The answer stays true so that the status comes from the failed read and not from a
        // refused progress call.
        return true;
    };
    // ASSERT_EQ cannot be used here, since it returns without a value and this function returns a
    // FailRun.
    EXPECT_EQ(OpenForRead(e.ArchiveFile, dir.File("member.bin")), 0);
    e.CurrentHeader.Method = 1;
    e.CurrentHeader.CompressedSize = static_cast<uint32_t>(data.size());
    ResetMemberIo(e);
    // These blocks own the buffers and the engine holds only raw pointers, so they must outlive
    // the decoder and the flush below.
    HeapBlock<uint8_t> window(kOutWindowSize);
    HeapBlock<uint8_t> input(kInBufferSize);
    e.OutWindow = window.Get();
    e.InBuffer = input.Get();
    EXPECT_EQ(CreateOrTruncate(e.OutputFile, dir.File("out.bin")), 0);
    decoder(e);
    // Bytes left in the window are written only after a run without error. This must come before
    // the close and before the CRC and byte count are read.
    if (e.OutIndex > 0 && e.StatusCode == 0) FlushOutput(e);
    CloseFile(e.OutputFile);
    CloseFile(e.ArchiveFile);
    run.Status = e.StatusCode;
    run.Crc = ~e.RunningCrc;
    run.BytesOut = e.BytesOut;
    run.InputExhausted = e.InputExhausted;
    run.Output = testing::ReadFileBytes(dir.File("out.bin"));
    return run;
}

TEST(UnshrinkCodecEquivalence, ReadErrors) {
    const std::vector<uint8_t> data = testing::MixedSample(300000, 17);
    const std::vector<uint8_t> packed = testing::ShrinkEncode(data);
    for (std::size_t failAt : {0u, 1u, 3u, 10u, 30u}) {
        SCOPED_TRACE(failAt);
            const FailRun a = RunWithReadFailure(DecodeMember, packed, failAt);
        for (auto old : {Unshrink, UnshrinkPlain}) {
            const FailRun b = RunWithReadFailure(old, packed, failAt);
            // Without this check, two runs in which the read never failed would agree and prove
            // nothing about read errors.
            EXPECT_NE(b.Status, 0);
            EXPECT_EQ(a.Status, b.Status);
            EXPECT_EQ(a.Crc, b.Crc);
            EXPECT_EQ(a.BytesOut, b.BytesOut);
            EXPECT_EQ(a.InputExhausted, b.InputExhausted);
            EXPECT_EQ(a.Progress, b.Progress);
            // Comparing inside EXPECT_TRUE keeps a mismatch from printing the whole output.
            EXPECT_TRUE(a.Output == b.Output);
        }
    }
}

TEST(UnshrinkCodecEquivalence, CorpusMembersWholeAndDamaged) {
    const std::string corpus = testing::CorpusDir();
    if (corpus.empty()) GTEST_SKIP() << "the corpus folder ../shared/corpus is absent";
    uint32_t seed = 1;
    for (const char* archive :
         {"SHRUNK.ZIP", "REDUCE1.ZIP", "REDUCE2.ZIP", "REDUCE3.ZIP", "REDUCE4.ZIP", "MIXED.ZIP"}) {
        for (const testing::RawMember& m : testing::LocalMembers(testing::ReadFileBytes(corpus + "/" + archive))) {
            if (m.Method != 1) continue;
            SCOPED_TRACE(std::string(archive) + " " + m.Name);
            Same(m.Data, Shrunk(m.UncompressedSize));
            // The seed moves on with each shrunk member, so the damage a member gets depends on
            // the order of archives and members.
            const auto damaged = testing::Mutations(m.Data, seed++, m.Data.size() > 100000 ? 16 : 40);
            for (const auto& d : damaged) Same(d, Shrunk(m.UncompressedSize));
        }
    }
}

}  // namespace
}  // namespace drelvan
