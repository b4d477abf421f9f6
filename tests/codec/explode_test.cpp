// Explode on whole members through the codec: all four variants, matches at the
// limits of length and distance, the edges of the input, memory shortage, a sink
// that stops, and the quick path held against the plain one on damaged input.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "codec/bit_input.h"
#include "codec/member_decoder.h"
#include "codec/output_window.h"
#include "codec/sink.h"
#include "codec/source.h"
#include "fixtures/archive_builder.h"
#include "fixtures/codec_run.h"
#include "fixtures/implode_encoder.h"
#include "support/heap.h"

namespace drelvan::codec {
namespace {

using testing::CodecRunOptions;
using testing::CodecRunResult;
using testing::ImplodeToken;
using testing::RunCodec;

// Drives whole imploded members through the decoder and compares what comes out with the original
// data or with a plain model of the tokens. A Variant picks window size and tree count and
// supplies the flags and match limits that go with them; most tests loop over kVariants. Members
// come from the test encoder, either from raw data or from hand-written tokens, the latter to
// force matches that a parser might not choose. RunBoth then decodes them on the quick and the
// plain path, so a test's own checks come on top of the agreement between the two. RunWithBudget
// stands apart: it assembles source, window and decoder by hand around a heap with a byte limit.
struct Variant {
    bool Large;
    bool Literal;
    // The digit before "t" is the number of stored trees: three with a literal tree, two without,
    // the same count the memory test uses.
    std::string Name() const { return std::string(Large ? "8k" : "4k") + (Literal ? "3t" : "2t"); }
    uint16_t Flags() const { return testing::ImplodeFlags(Large, Literal); }
    unsigned MinMatch() const { return testing::ImplodeMinMatch(Literal); }
    unsigned MaxMatch() const { return testing::ImplodeMaxMatch(Literal); }
    // The farthest distance a match may have. The output window itself is 8193 bytes in both
    // cases, one more than the larger value.
    uint16_t Window() const { return Large ? 8192 : 4096; }
};

const Variant kVariants[] = {{false, false}, {true, false}, {false, true}, {true, true}};

// The size is what ends decoding of an intact member, so tests pass a smaller one, or zero, to
// stop it early.
MemberParams Options(const Variant& v, uint32_t size) { return MemberParams{kMethodImploded, v.Flags(), size}; }

// Text, binary noise, runs and repeats far apart: every kind of token.
std::vector<uint8_t> MixedData(std::size_t size, unsigned seed) {
    // A fixed seed makes the generator yield the same number sequence on each run, so a failure
    // can be repeated.
    std::mt19937 rng(seed);
    const char* words[] = {"the ", "archive ", "member ", "window ", "tree ", "code ", "\r\n", "EXPLODE ", "of "};
    std::vector<uint8_t> out;
    while (out.size() < size) {
        // Words get two of the five cases, so text is drawn about twice as often as noise, runs or
        // far repeats.
        switch (rng() % 5) {
            case 0:
            case 1:
                for (int i = 0; i < 40; ++i) {
                    const char* w = words[rng() % 9];
                    out.insert(out.end(), w, w + std::char_traits<char>::length(w));
                }
                break;
            case 2:
                for (int i = 0; i < 300; ++i) out.push_back(static_cast<uint8_t>(rng()));
                break;
            case 3:
                out.insert(out.end(), 50 + rng() % 700, static_cast<uint8_t>(rng()));
                break;
            default:
                // Up to 9000 bytes this case adds nothing and the outer loop draws again. Past
                // that, the farthest step back of 8192 still lands inside the data: 9001 - 8192 =
                // 809, so the subtraction below cannot wrap.
                if (out.size() > 9000) {
                    std::size_t back = 1 + rng() % 8192;
                    std::size_t from = out.size() - back;
                    std::size_t len = 1 + rng() % 400;
                    // One byte at a time, because len may be larger than back: the copy then reads
                    // bytes it has just appended. With back 3 and len 8, the last three bytes
                    // repeat as 3 + 3 + 2.
                    for (std::size_t i = 0; i < len; ++i) out.push_back(out[from + i]);
                }
        }
    }
    // The loop ends at or beyond the wanted size, so this cuts off the excess of the last piece
    // and does not pad.
    out.resize(size);
    return out;
}

// Runs both paths and checks they agree in everything; returns the quick run. With
// no options, also in pieces of input and room (ExpectSameCodecRuns).
CodecRunResult RunBoth(const std::vector<uint8_t>& data, const MemberParams& params, CodecRunOptions options = {}) {
    // Just these two settings choose the route. On the first one the options are not handed on, so
    // a Path set by the caller has no effect here.
    if (!options.HeapRequests && !options.StopAfter) return testing::ExpectSameCodecRuns(params, data);
    return testing::ExpectSameQuickAndPlain(params, data, options);
}

// A run with a heap of a byte budget: the status, and whether anything was read.
struct BudgetRun {
    CodecStatus Status;
    // Bytes taken out of the source, whether or not their bits were used by the decoder.
    std::size_t Fetched;
    bool Exhausted;
    std::size_t BlocksLeft;
};

// Runs a single path, unlike RunBoth, so callers have to go through both themselves.
BudgetRun RunWithBudget(const std::vector<uint8_t>& data, const MemberParams& params, std::size_t budget,
                        DecodePath path) {
    // A heap of its own confines the budget to this run; the window and output vectors below do
    // not draw on it.
    Heap heap;
    heap.SetBudget(budget);
    std::vector<uint8_t> window(kWindowSize);
    std::vector<uint8_t> output(1 << 16);
    BufferSink sink(output.data(), output.size());
    BudgetRun run{};
    {
        // Source, window and bit input are declared before the decoder that uses them, so they
        // outlive it when the block closes.
        MemorySource source(data.data(), data.size());
        OutputWindow out(window.data(), sink);
        BitInput in(source);
        MemberDecoder decoder(params, heap, path);
        run.Status = decoder.Run(in, out);
        // Source and bit input end with this block, so their state has to be copied out before it
        // closes.
        run.Fetched = data.size() - source.Held();
        run.Exhausted = in.Exhausted;
    }
    // Counted after the decoder is destroyed, so blocks it gives back at that point do not show up
    // as left over.
    run.BlocksLeft = heap.BlocksInUse();
    return run;
}

// The reference model for hand-written tokens. It keeps the entire output as history and knows no
// window limit, so callers must keep distances within the variant's window.
std::vector<uint8_t> Expand(const std::vector<ImplodeToken>& tokens) {
    std::vector<uint8_t> out;
    for (const ImplodeToken& t : tokens) {
        // Length zero marks a literal.
        if (t.Length == 0) {
            out.push_back(t.Literal);
            continue;
        }
        for (unsigned i = 0; i < t.Length; ++i) {
            // Signed, because the distance may reach before the start: with 3 bytes out and
            // distance 6 the source is -3, which gives a zero. The position is worked out afresh
            // for each byte as the output grows, and that makes overlapping copies repeat.
            long source = static_cast<long>(out.size()) - t.Distance;
            out.push_back(source < 0 ? 0 : out[static_cast<std::size_t>(source)]);
        }
    }
    return out;
}

TEST(Explode, AllFourVariantsDecodeMixedData) {
    std::vector<uint8_t> data = MixedData(200000, 1);
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(v.Name());
        std::vector<uint8_t> member = testing::ImplodeEncode(data, v.Large, v.Literal);
        EXPECT_LT(member.size(), data.size());
        CodecRunResult run = RunBoth(member, Options(v, static_cast<uint32_t>(data.size())));
        EXPECT_EQ(run.Status, CodecStatus::StreamEnd);
        EXPECT_EQ(run.Output, data);
        EXPECT_EQ(testing::Crc32Of(run.Output), testing::Crc32Of(data));
        EXPECT_EQ(run.BytesOut, static_cast<int64_t>(data.size()));
        // An intact member must decode without the reader asking for input past its end.
        EXPECT_FALSE(run.Exhausted);
    }
}

TEST(Explode, SmallMembersOfEveryVariant) {
    // One byte leaves nothing to match, and the AB string repeats at distance two. All five sizes
    // are below 8193, the size of the first flush in the sink test, so these members end before
    // the window fills.
    const std::vector<std::vector<uint8_t>> cases = {
        testing::Bytes("A"), testing::Bytes("ABABABABABABAB"), testing::Bytes("Hello, imploded world!\r\n"),
        std::vector<uint8_t>(1000, 0), MixedData(5000, 9)};
    for (const Variant& v : kVariants) {
        for (const auto& data : cases) {
            SCOPED_TRACE(v.Name() + " size " + std::to_string(data.size()));
            CodecRunResult run =
                RunBoth(testing::ImplodeEncode(data, v.Large, v.Literal), Options(v, static_cast<uint32_t>(data.size())));
            EXPECT_EQ(run.Status, CodecStatus::StreamEnd);
            EXPECT_EQ(run.Output, data);
        }
    }
}

TEST(Explode, LongestMatchAtDistanceOneRepeatsTheLastByte) {
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(v.Name());
        // Pins the limits as plain numbers, since the expected output below is built from the same
        // MaxMatch and would follow a wrong value. The bound in the damage test also relies on
        // 321.
        ASSERT_EQ(v.MaxMatch(), v.Literal ? 321u : 320u);
        // The 'q' ahead of the 'x' exposes a distance that is off by one: distance 2 would give
        // "xqxq" in place of a run of one letter.
        std::vector<ImplodeToken> tokens = {ImplodeToken::Lit('q'), ImplodeToken::Lit('x'),
                                            ImplodeToken::Match(1, static_cast<uint16_t>(v.MaxMatch())),
                                            ImplodeToken::Lit('y'),
                                            ImplodeToken::Match(1, static_cast<uint16_t>(v.MinMatch()))};
        // Written out without Expand. The total is 2 + 320 + 1 + 2 = 325 bytes with two trees and
        // 2 + 321 + 1 + 3 = 327 with three.
        std::vector<uint8_t> want = {'q', 'x'};
        want.insert(want.end(), v.MaxMatch(), 'x');
        want.push_back('y');
        want.insert(want.end(), v.MinMatch(), 'y');
        CodecRunResult run = RunBoth(testing::ImplodeEncodeTokens(tokens, v.Large, v.Literal),
                                Options(v, static_cast<uint32_t>(want.size())));
        EXPECT_EQ(run.Output, want);
        // The encoder finds the same run by itself.
        std::vector<uint8_t> run1000(1000, 'z');
        // The first token has to be a literal 'z', as the zeros before the start cannot supply it;
        // the run can begin at index 1.
        std::vector<ImplodeToken> parsed = testing::ImplodeParse(run1000, v.Large, v.Literal);
        ASSERT_GE(parsed.size(), 2u);
        EXPECT_EQ(parsed[1].Distance, 1);
        EXPECT_EQ(parsed[1].Length, v.MaxMatch());
    }
}

TEST(Explode, FarthestDistanceReadsTheByteAWindowBack) {
    std::mt19937 rng(5);
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(v.Name());
        // Two windows of noise first, so the window has wrapped; then a match at the
        // farthest distance, and one a byte nearer.
        std::vector<ImplodeToken> tokens;
        // Random bytes make a copy from a neighbouring position come out different. In the
        // 8193-byte window these 16486 literals leave the write position at slot 100.
        for (int i = 0; i < 2 * 8193 + 100; ++i) tokens.push_back(ImplodeToken::Lit(static_cast<uint8_t>(rng())));
        // For the 8k variants the source is byte 16486 - 8192 = 8294, which is slot 101, right
        // after the slot being written. That is the oldest place a match can reach, and the copy
        // must read it before overwriting it.
        tokens.push_back(ImplodeToken::Match(v.Window(), 100));
        tokens.push_back(ImplodeToken::Match(static_cast<uint16_t>(v.Window() - 1), 50));
        std::vector<uint8_t> want = Expand(tokens);
        CodecRunResult run = RunBoth(testing::ImplodeEncodeTokens(tokens, v.Large, v.Literal),
                                Options(v, static_cast<uint32_t>(want.size())));
        EXPECT_EQ(run.Status, CodecStatus::StreamEnd);
        EXPECT_EQ(run.Output, want);
    }
}

TEST(Explode, DistanceBeforeTheStartGivesZerosThenTheFirstBytes) {
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(v.Name());
        // With three bytes out, distance 6 starts three before the beginning: three zeros, then A,
        // B, C, then the first two of the zeros just written, eight bytes in all. The last match
        // lies wholly before the start and adds four zeros.
        std::vector<ImplodeToken> tokens = {ImplodeToken::Lit('A'), ImplodeToken::Lit('B'), ImplodeToken::Lit('C'),
                                            ImplodeToken::Match(6, 8),
                                            ImplodeToken::Match(v.Window(), 4)};
        std::vector<uint8_t> want = {'A', 'B', 'C', 0, 0, 0, 'A', 'B', 'C', 0, 0, 0, 0, 0, 0};
        // Holds Expand itself against a list written by hand; other tests take their expected
        // output from it.
        ASSERT_EQ(Expand(tokens), want);
        CodecRunResult run = RunBoth(testing::ImplodeEncodeTokens(tokens, v.Large, v.Literal),
                                Options(v, static_cast<uint32_t>(want.size())));
        EXPECT_EQ(run.Status, CodecStatus::StreamEnd);
        EXPECT_EQ(run.Output, want);
    }
}

// Overlapping copies repeat the bytes just written, at every short distance, and
// copies from beyond the write position (the window has wrapped) read old bytes.
TEST(Explode, OverlappingAndWrappedCopiesActByteByByte) {
    std::mt19937 rng(17);
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(v.Name());
        std::vector<ImplodeToken> tokens;
        // Twenty distinct letters, so that the short distances of 1 to 20 below refer to real
        // output from the first round on.
        for (int i = 0; i < 20; ++i) tokens.push_back(ImplodeToken::Lit(static_cast<uint8_t>('a' + i)));
        for (int round = 0; round < 3000; ++round) {
            // Two rounds in three may reach a full window back. Early on, such distances point
            // before the start and yield zeros. Each round writes at least three bytes, so 3000
            // rounds are enough to wrap the window.
            uint16_t distance = static_cast<uint16_t>(round % 3 == 0 ? 1 + rng() % 20 : 1 + rng() % v.Window());
            // One round in seven draws from the full range of lengths, 2 to 320 or 3 to 321; the
            // others stay within 40 values of the minimum.
            uint16_t length = static_cast<uint16_t>(v.MinMatch() + rng() % (round % 7 == 0 ? 319 : 40));
            tokens.push_back(ImplodeToken::Match(distance, length));
            // A fresh random byte after each match keeps the history from settling into one
            // repeated pattern that would hide a wrong distance.
            tokens.push_back(ImplodeToken::Lit(static_cast<uint8_t>(rng())));
        }
        std::vector<uint8_t> want = Expand(tokens);
        CodecRunResult run = RunBoth(testing::ImplodeEncodeTokens(tokens, v.Large, v.Literal),
                                Options(v, static_cast<uint32_t>(want.size())));
        EXPECT_EQ(run.Status, CodecStatus::StreamEnd);
        // A plain comparison, so a failure does not print two long vectors.
        EXPECT_TRUE(run.Output == want);
    }
}

// The quick path copies short matches in whole words; the bytes just past such a
// copy are still history a window back, and a match at the farthest distances
// right after it must read them as they were.
TEST(Explode, FarMatchRightAfterAShortCopyReadsTheOldBytes) {
    std::mt19937 rng(23);
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(v.Name());
        std::vector<ImplodeToken> tokens;
        // Enough noise to go around the window twice, so that the slots ahead of the write
        // position hold old data that differs from byte to byte.
        for (int i = 0; i < 2 * 8193 + 500; ++i) tokens.push_back(ImplodeToken::Lit(static_cast<uint8_t>(rng())));
        for (uint16_t back = 0; back < 12; ++back) {
            // 5, 9 and 17 are odd, so they are no multiple of any word of two bytes or more, and a
            // copy in whole words can run past the end of the match.
            for (uint16_t length : {v.MinMatch(), 5u, 9u, 17u}) {
                tokens.push_back(ImplodeToken::Match(static_cast<uint16_t>(8 + back), length));
                // In the 8193-byte window, distance 8192 - back begins 1 + back slots past the end
                // of the copy just made. As back goes from 0 to 11, the seven-byte reads cover
                // slots 1 to 18 past it, where a word copy that spilled too far would have left
                // its mark.
                tokens.push_back(ImplodeToken::Match(static_cast<uint16_t>(v.Window() - back), 7));
                tokens.push_back(ImplodeToken::Lit(static_cast<uint8_t>(rng())));
            }
        }
        std::vector<uint8_t> want = Expand(tokens);
        CodecRunResult run = RunBoth(testing::ImplodeEncodeTokens(tokens, v.Large, v.Literal),
                                     Options(v, static_cast<uint32_t>(want.size())));
        EXPECT_EQ(run.Status, CodecStatus::StreamEnd);
        EXPECT_TRUE(run.Output == want);
    }
}

TEST(Explode, MatchPastTheUncompressedSizeIsCopiedInFull) {
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(v.Name());
        // The size of 5 falls inside the match. It is copied to its end, 2 + 40 = 42 bytes, and
        // the final 'c' is not decoded, because the size is reached by then.
        std::vector<ImplodeToken> tokens = {ImplodeToken::Lit('a'), ImplodeToken::Lit('b'),
                                            ImplodeToken::Match(2, 40), ImplodeToken::Lit('c')};
        std::vector<uint8_t> all = Expand(tokens);
        CodecRunResult run = RunBoth(testing::ImplodeEncodeTokens(tokens, v.Large, v.Literal), Options(v, 5));
        EXPECT_EQ(run.BytesOut, 42);
        EXPECT_EQ(run.Output, std::vector<uint8_t>(all.begin(), all.begin() + 42));
    }
}

TEST(Explode, SizeZeroReadsTheTreesAndWritesNothing) {
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(v.Name());
        // An empty token list leaves just the stored trees.
        std::vector<uint8_t> trees = testing::ImplodeEncodeTokens({}, v.Large, v.Literal);
        // The trees alone fill the member: reading them uses it up without running out.
        CodecRunResult exact = RunBoth(trees, Options(v, 0));
        EXPECT_EQ(exact.Status, CodecStatus::StreamEnd);
        EXPECT_TRUE(exact.Output.empty());
        EXPECT_FALSE(exact.Exhausted);
        // One byte short, the trees run past the end: so they were read.
        std::vector<uint8_t> shortTrees(trees.begin(), trees.end() - 1);
        CodecRunResult cut = RunBoth(shortTrees, Options(v, 0));
        EXPECT_TRUE(cut.Output.empty());
        EXPECT_TRUE(cut.Exhausted);
        // With data after the trees, still nothing is written.
        std::vector<uint8_t> full = testing::ImplodeEncode(testing::Bytes("some data"), v.Large, v.Literal);
        CodecRunResult withData = RunBoth(full, Options(v, 0));
        EXPECT_TRUE(withData.Output.empty());
        EXPECT_EQ(testing::Crc32Of(withData.Output), 0u);
    }
}

TEST(Explode, InputEndingWithinTheTreesWritesNothing) {
    std::vector<uint8_t> data = MixedData(3000, 3);
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(v.Name());
        std::vector<uint8_t> member = testing::ImplodeEncode(data, v.Large, v.Literal);
        // Rests on the member's own trees taking no fewer bytes than those of an empty token list;
        // otherwise a cut could fall within the data.
        std::size_t treeBytes = testing::ImplodeEncodeTokens({}, v.Large, v.Literal).size();
        // Starts at zero, which is a member with no input at all.
        for (std::size_t cut = 0; cut < treeBytes; ++cut) {
            CodecRunResult run = RunBoth(std::vector<uint8_t>(member.begin(), member.begin() + static_cast<long>(cut)),
                                    Options(v, static_cast<uint32_t>(data.size())));
            // Running out of input is reported as a normal end; Exhausted is what tells it apart
            // from a complete member.
            ASSERT_EQ(run.Status, CodecStatus::StreamEnd) << "cut " << cut;
            ASSERT_TRUE(run.Output.empty()) << "cut " << cut;
            ASSERT_TRUE(run.Exhausted) << "cut " << cut;
        }
    }
}

TEST(Explode, StoredTreeWithTooFewEntriesEndsTheMemberWithNothingWritten) {
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(v.Name());
        std::vector<uint8_t> member = testing::ImplodeEncode(testing::Bytes("abcabcabc"), v.Large, v.Literal);
        // The first tree stored with one entry.
        std::vector<uint8_t> broken(member.size() + 2);
        // A count byte of 0 announces one group, and that group describes a single entry of 8
        // bits, fewer than a tree needs. The intact member follows, so the end comes from the
        // rejected tree and not from missing input, as Exhausted shows below.
        broken[0] = 0;
        broken[1] = 0x07;
        std::copy(member.begin(), member.end(), broken.begin() + 2);
        CodecRunResult run = RunBoth(broken, Options(v, 9));
        EXPECT_EQ(run.Status, CodecStatus::StreamEnd);
        EXPECT_TRUE(run.Output.empty());
        EXPECT_FALSE(run.Exhausted);
    }
}

TEST(Explode, NoMemoryForATreeGivesStatus8WithNothingReadOrWritten) {
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(v.Name());
        std::vector<uint8_t> data = testing::Bytes("memory, memory, memory");
        std::vector<uint8_t> member = testing::ImplodeEncode(data, v.Large, v.Literal);
        std::size_t trees = v.Literal ? 3 : 2;
        // Each tree takes one heap request, so any grant below the number of trees fails, be it at
        // the first tree or the last.
        for (std::size_t granted = 0; granted < trees; ++granted) {
            SCOPED_TRACE("requests granted " + std::to_string(granted));
            CodecRunOptions o;
            o.HeapRequests = granted;
            CodecRunResult run = RunBoth(member, Options(v, static_cast<uint32_t>(data.size())), o);
            EXPECT_EQ(run.Status, CodecStatus::NoMemory);
            EXPECT_TRUE(run.Output.empty());
            EXPECT_EQ(run.BytesOut, 0);
            EXPECT_FALSE(run.Exhausted);
            // Nothing read at all.
            EXPECT_EQ(run.InputFetched, 0u);
        }
        // A budget too small for the trees, the same.
        for (DecodePath path : {DecodePath::Quick, DecodePath::Plain}) {
            BudgetRun run = RunWithBudget(member, Options(v, static_cast<uint32_t>(data.size())),
                                          64 * 4 + (v.Literal ? 64 * 4 : 0), path);
            EXPECT_EQ(run.Status, CodecStatus::NoMemory);
            EXPECT_FALSE(run.Exhausted);
            EXPECT_EQ(run.Fetched, 0u);
            EXPECT_EQ(run.BlocksLeft, 0u);
        }
        // Trees granted but no lookup tables: decoded all the same, by the linear search.
        for (std::size_t granted = trees; granted <= trees + 3; ++granted) {
            CodecRunOptions ok;
            ok.HeapRequests = granted;
            CodecRunResult fine = RunBoth(member, Options(v, static_cast<uint32_t>(data.size())), ok);
            EXPECT_EQ(fine.Status, CodecStatus::StreamEnd);
            EXPECT_EQ(fine.Output, data);
        }
    }
}

// A sink that asks to stop ends the member at that flush, on both paths, and every
// block goes back.
TEST(Explode, ASinkThatStopsEndsTheMemberAtItsFlush) {
    std::vector<uint8_t> data = MixedData(100000, 4);
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(v.Name());
        const std::vector<uint8_t> member = testing::ImplodeEncode(data, v.Large, v.Literal);
        // One byte stops within the first flush, 8193 is exactly one full window, and 30000 lies
        // between three windows (24579) and four (32772).
        for (std::size_t stop : {std::size_t{1}, std::size_t{8193}, std::size_t{30000}}) {
            CodecRunOptions o;
            o.StopAfter = stop;
            CodecRunResult run = RunBoth(member, Options(v, static_cast<uint32_t>(data.size())), o);
            EXPECT_EQ(run.Status, CodecStatus::SinkStopped);
            EXPECT_EQ(run.Output.size(), stop);
            EXPECT_TRUE(std::equal(run.Output.begin(), run.Output.end(), data.begin()));
            // Decoding must break off early and not run on with its output thrown away.
            EXPECT_LT(run.BytesOut, static_cast<int64_t>(data.size()));
            EXPECT_FALSE(run.Exhausted);
            ASSERT_FALSE(run.Flushes.empty());
            // The sink is offered a full window even when it keeps a single byte of it.
            EXPECT_EQ(run.Flushes[0], 8193u);
        }
    }
}

// Damaged members: truncated, bytes changed, bits flipped, random noise after
// valid trees. Nothing is asserted about the bytes, only that the quick and the
// plain path agree in everything, whole and in pieces (RunBoth), and that decoding ends.
TEST(Explode, TableDecoderAgreesWithLinearSearchOnDamagedMembers) {
    std::mt19937 rng(99);
    std::vector<uint8_t> data = MixedData(30000, 6);
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(v.Name());
        std::vector<uint8_t> member = testing::ImplodeEncode(data, v.Large, v.Literal);
        for (int round = 0; round < 40; ++round) {
            std::vector<uint8_t> damaged = member;
            switch (round % 4) {
                case 0:
                    // The remainder is below the current size, so at least one byte is cut off,
                    // and possibly all of them.
                    damaged.resize(rng() % damaged.size());
                    break;
                case 1:
                    for (int k = 0; k < 3; ++k) damaged[rng() % damaged.size()] = static_cast<uint8_t>(rng());
                    break;
                case 2:
                    damaged[rng() % damaged.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
                    break;
                default: {
                    // Noise starts after the stored trees, so valid trees are used to decode
                    // random bits.
                    std::size_t trees = testing::ImplodeEncodeTokens({}, v.Large, v.Literal).size();
                    for (std::size_t i = trees; i < damaged.size(); ++i) damaged[i] = static_cast<uint8_t>(rng());
                }
            }
            MemberParams o = Options(v, static_cast<uint32_t>(data.size()));
            // Since 4 and 5 share no factor, the 40 rounds pair this size twice with each of the
            // four kinds of damage.
            if (round % 5 == 0) o.UncompressedSize = 0xFFFFFF;  // runs until the input ends
            CodecRunResult run = RunBoth(damaged, o);
            // A match that starts one byte before the size is still copied in full, so the output
            // may pass the size by up to 321 - 1 = 320 bytes.
            EXPECT_LE(run.BytesOut, static_cast<int64_t>(o.UncompressedSize) + 321);
        }
        // Random trees and data throughout.
        for (int round = 0; round < 20; ++round) {
            std::vector<uint8_t> noise(1 + rng() % 9000);
            for (auto& b : noise) b = static_cast<uint8_t>(rng());
            // The result can be dropped, as the comparisons are made inside RunBoth.
            RunBoth(noise, Options(v, 100000));
        }
    }
}

// Speed of the two ways on the same members (not run by default; run with
// --gtest_also_run_disabled_tests). Output into memory.
TEST(ExplodeSpeed, DISABLED_QuickStepsAgainstLinearSearch) {
    std::vector<uint8_t> data = MixedData(8u << 20, 12);
    for (const Variant& v : kVariants) {
        std::vector<uint8_t> member = testing::ImplodeEncode(data, v.Large, v.Literal);
        double seconds[2] = {0, 0};
        for (int way = 0; way < 2; ++way) {
            // The clock covers the whole RunCodec call, not the decoding loop alone.
            auto start = std::chrono::steady_clock::now();
            CodecRunOptions o;
            o.Path = way == 0 ? DecodePath::Quick : DecodePath::Plain;
            // Called directly, because RunBoth would run both paths within one measurement.
            CodecRunResult run = RunCodec(Options(v, static_cast<uint32_t>(data.size())), member, o);
            // The clock is read before the output is compared, so the comparison does not count.
            seconds[way] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            EXPECT_EQ(run.Output, data) << v.Name();
        }
        // Rates are in millions of uncompressed bytes per second, not bytes of the compressed
        // member.
        std::printf("%s: quick %.1f MB/s, plain %.1f MB/s\n", v.Name().c_str(), data.size() / 1e6 / seconds[0],
                    data.size() / 1e6 / seconds[1]);
    }
}

}  // namespace
}  // namespace drelvan::codec
