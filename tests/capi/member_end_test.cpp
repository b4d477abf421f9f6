// When a member counts as complete, for every method and through all three calls:
// the member's input cut short, an uncompressed size too small or too large,
// input after the member's end, and the members every call refuses.
#include <gtest/gtest.h>

#include "capi_runs.h"
#include "drelvan/drelvan.h"

namespace drelvan::testing {
namespace {

// Members with something to cut: every method on text and on runs.
std::vector<CapiMember> NonEmptyMembers() {
    const auto texts = CapiPlainTexts();
    auto members = EncodeEveryMethod(texts[2], "text");
    auto runs = EncodeEveryMethod(texts[3], "runs");
    members.insert(members.end(), runs.begin(), runs.end());
    auto one = EncodeEveryMethod(texts[1], "one byte");
    members.insert(members.end(), one.begin(), one.end());
    return members;
}

bool NoEndMark(const CapiMember& m) { return m.Method == 0 || m.Method == 1; }

bool IsPrefix(const std::vector<uint8_t>& part, const std::vector<uint8_t>& whole) {
    return part.size() <= whole.size() && std::equal(part.begin(), part.end(), whole.begin());
}

// The result and output of the three calls; they must agree with each other.
struct ThreeRuns {
    CapiRun Memory;
    CapiRun Stream;
    CallbackRun Callbacks;
};

ThreeRuns RunThreeWays(const CapiMember& m, const std::vector<uint8_t>& input, std::size_t size) {
    ThreeRuns runs;
    runs.Memory = RunOneCall(m, input, size);
    runs.Stream = RunStream(m, input, size, {0, 3, 100, 1, 250}, {1, 5000, 17, 9000});
    runs.Callbacks = RunCallbacks(m, input, size, {1, 2, 300, 0});
    EXPECT_FALSE(runs.Memory.WroteOutside);
    EXPECT_FALSE(runs.Stream.WroteOutside);
    EXPECT_FALSE(runs.Stream.Stuck);
    EXPECT_FALSE(runs.Callbacks.WroteOutside);
    EXPECT_EQ(runs.Stream.Result, runs.Memory.Result) << "the stream and the one call differ";
    EXPECT_EQ(runs.Callbacks.Result, runs.Memory.Result) << "the callbacks and the one call differ";
    EXPECT_TRUE(runs.Stream.Output == runs.Memory.Output) << "the stream's bytes differ";
    EXPECT_TRUE(runs.Callbacks.Output == runs.Memory.Output) << "the callbacks' bytes differ";
    return runs;
}

class MemberEnd : public ::testing::TestWithParam<CapiMember> {};

TEST_P(MemberEnd, InputCutShortEndsEarly) {
    const CapiMember& m = GetParam();
    for (std::size_t keep : {std::size_t{0}, m.Data.size() / 3, m.Data.size() / 2, m.Data.size() - 1}) {
        SCOPED_TRACE("kept " + std::to_string(keep) + " of " + std::to_string(m.Data.size()) + " bytes");
        const std::vector<uint8_t> cut(m.Data.begin(), m.Data.begin() + static_cast<std::ptrdiff_t>(keep));
        const ThreeRuns runs = RunThreeWays(m, cut, m.Plain.size());
        EXPECT_EQ(runs.Memory.Result, DRELVAN_ERROR_INPUT_ENDED) << drelvan_result_text(runs.Memory.Result);
        // Stored and shrunk data give the member's beginning; the other decoders may
        // finish their last step from the bits they have, never past the size.
        if (NoEndMark(m)) {
            EXPECT_LT(runs.Memory.Output.size(), m.Plain.size());
            EXPECT_TRUE(IsPrefix(runs.Memory.Output, m.Plain));
        } else {
            EXPECT_LE(runs.Memory.Output.size(), m.Plain.size());
        }
    }
}

TEST_P(MemberEnd, ASizeTooSmallNeverWritesPastIt) {
    const CapiMember& m = GetParam();
    const std::size_t size = m.Plain.size() - 1;
    const ThreeRuns runs = RunThreeWays(m, m.Data, size);
    EXPECT_TRUE(IsPrefix(runs.Memory.Output, m.Plain));
    if (m.Method >= 2 && m.Method <= 6) {
        // Reduced and imploded data end at the size: stopping there is a whole member,
        // unless the step that reached it went past it.
        EXPECT_TRUE(runs.Memory.Result == DRELVAN_OK || runs.Memory.Result == DRELVAN_ERROR_OUTPUT_FULL)
            << drelvan_result_text(runs.Memory.Result);
    } else {
        EXPECT_EQ(runs.Memory.Result, DRELVAN_ERROR_OUTPUT_FULL) << drelvan_result_text(runs.Memory.Result);
    }
    EXPECT_EQ(runs.Memory.Output.size(), size) << "the bytes up to the size come out";
}

TEST_P(MemberEnd, ASizeTooLarge) {
    const CapiMember& m = GetParam();
    const ThreeRuns runs = RunThreeWays(m, m.Data, m.Plain.size() + 1);
    EXPECT_TRUE(IsPrefix(m.Plain, runs.Memory.Output)) << "the member's bytes come first";
    if (m.Method >= 2 && m.Method <= 6) {
        // Reduced and imploded decoders read on past the end for the missing byte;
        // the unused bits of the last byte may be enough for one more step, which
        // then counts as the member's (or, a match, runs past the size).
        const int r = runs.Memory.Result;
        EXPECT_TRUE(r == DRELVAN_ERROR_INPUT_ENDED || r == DRELVAN_OK || r == DRELVAN_ERROR_OUTPUT_FULL)
            << drelvan_result_text(r);
        if (r == DRELVAN_OK) {
            EXPECT_EQ(runs.Memory.Output.size(), m.Plain.size() + 1);
        }
        return;
    }
    // Stored and shrunk data run out of input; a deflated member's last block comes
    // before the size.
    EXPECT_EQ(runs.Memory.Result, m.Method == 8 ? DRELVAN_ERROR_DATA : DRELVAN_ERROR_INPUT_ENDED)
        << drelvan_result_text(runs.Memory.Result);
    EXPECT_TRUE(runs.Memory.Output == m.Plain);
}

TEST_P(MemberEnd, InputAfterTheEndOfAMemberWithAnEnd) {
    const CapiMember& m = GetParam();
    std::vector<uint8_t> longer = m.Data;
    for (int i = 0; i < 40; ++i) longer.push_back(static_cast<uint8_t>(0x5A + 37 * i));
    const ThreeRuns runs = RunThreeWays(m, longer, m.Plain.size());
    if (NoEndMark(m)) {
        // The extra bytes are part of the member and make it longer than its size
        // (or, for shrunk data, may stop at a limit of the format).
        EXPECT_TRUE(runs.Memory.Result == DRELVAN_ERROR_OUTPUT_FULL ||
                    (m.Method == 1 && runs.Memory.Result == DRELVAN_ERROR_DATA))
            << drelvan_result_text(runs.Memory.Result);
        EXPECT_TRUE(IsPrefix(runs.Memory.Output, m.Plain));
    } else {
        EXPECT_EQ(runs.Memory.Result, DRELVAN_OK) << drelvan_result_text(runs.Memory.Result);
        EXPECT_TRUE(runs.Memory.Output == m.Plain);
    }
}

INSTANTIATE_TEST_SUITE_P(Members, MemberEnd, ::testing::ValuesIn(NonEmptyMembers()),
                         [](const ::testing::TestParamInfo<CapiMember>& info) {
                             std::string name;
                             for (char c : info.param.Name) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name;
                         });

TEST(MemberEndRules, TheStreamLeavesInputAfterTheEndUntaken) {
    // Reduced and imploded data stop at the size without reading on; the bytes
    // after the member stay with the caller.
    const auto text = CapiPlainTexts()[2];
    for (const CapiMember& m : EncodeEveryMethod(text, "text")) {
        if (m.Method < 2 || m.Method > 6) continue;
        SCOPED_TRACE(m.Name);
        std::vector<uint8_t> input = m.Data;
        input.insert(input.end(), 100, 0xEE);
        std::vector<uint8_t> out(m.Plain.size());
        drelvan_stream* stream = nullptr;
        ASSERT_EQ(drelvan_stream_new(&stream, m.Method, m.Flags, m.Plain.size()), DRELVAN_OK);
        const unsigned char* in = input.data();
        std::size_t inLeft = input.size();
        unsigned char* at = out.data();
        std::size_t outLeft = out.size();
        EXPECT_EQ(drelvan_stream_decode(stream, &in, &inLeft, &at, &outLeft, 0), DRELVAN_OK);
        EXPECT_EQ(inLeft, 100u);
        EXPECT_EQ(outLeft, 0u);
        EXPECT_TRUE(out == m.Plain);
        drelvan_stream_free(stream);
    }
}

// Members every call refuses, before looking at the data.
struct Refusal {
    const char* What;
    int Method;
    unsigned Flags;
    int Result;
};

class Refused : public ::testing::TestWithParam<Refusal> {};

TEST_P(Refused, ByEveryCall) {
    const Refusal& r = GetParam();
    const std::vector<uint8_t> data = {1, 2, 3, 4};
    CapiMember m{r.What, r.Method, r.Flags, data, data};
    const CapiRun memory = RunOneCall(m, data, 4);
    EXPECT_EQ(memory.Result, r.Result) << drelvan_result_text(memory.Result);
    EXPECT_TRUE(memory.Output.empty());
    EXPECT_FALSE(memory.WroteOutside);
    drelvan_stream* stream = reinterpret_cast<drelvan_stream*>(&m);
    EXPECT_EQ(drelvan_stream_new(&stream, r.Method, r.Flags, 4), r.Result);
    EXPECT_EQ(stream, nullptr);
    const CallbackRun callbacks = RunCallbacks(m, data, 4, {0});
    EXPECT_EQ(callbacks.Result, r.Result);
    EXPECT_EQ(callbacks.Reads, 0u);
    EXPECT_TRUE(callbacks.Output.empty());
}

INSTANTIATE_TEST_SUITE_P(Members, Refused,
                         ::testing::Values(Refusal{"tokenized", 7, 0, DRELVAN_ERROR_METHOD},
                                           Refusal{"method 9", 9, 0, DRELVAN_ERROR_METHOD},
                                           Refusal{"method 12", 12, 0, DRELVAN_ERROR_METHOD},
                                           Refusal{"negative method", -1, 0, DRELVAN_ERROR_METHOD},
                                           Refusal{"method above 16 bits", 0x10008, 0, DRELVAN_ERROR_METHOD},
                                           Refusal{"encrypted stored", 0, 1, DRELVAN_ERROR_ENCRYPTED},
                                           Refusal{"encrypted deflated", 8, 9, DRELVAN_ERROR_ENCRYPTED},
                                           Refusal{"encrypted imploded", 6, 7, DRELVAN_ERROR_ENCRYPTED},
                                           Refusal{"encrypted method 7", 7, 1, DRELVAN_ERROR_METHOD}),
                         [](const ::testing::TestParamInfo<Refusal>& info) {
                             std::string name;
                             for (const char* c = info.param.What; *c != 0; ++c) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return name;
                         });

TEST(MemberEndRules, FlagBitsOtherThanEncryptionAndTheImplodeVariantAreIgnored) {
    const auto text = CapiPlainTexts()[2];
    for (const CapiMember& m : EncodeEveryMethod(text, "text")) {
        SCOPED_TRACE(m.Name);
        CapiMember flagged = m;
        flagged.Flags |= 0x0808;  // a data descriptor and a UTF-8 name
        if (m.Method != 6) flagged.Flags |= 6;
        const CapiRun run = RunOneCall(flagged, m.Data, m.Plain.size());
        EXPECT_EQ(run.Result, DRELVAN_OK) << drelvan_result_text(run.Result);
        EXPECT_TRUE(run.Output == m.Plain);
    }
}

TEST(MemberEndRules, NullPointersAreRefused) {
    unsigned char byte = 0;
    std::size_t written = 7;
    EXPECT_EQ(drelvan_decompress(0, 0, nullptr, 1, &byte, 1, &written), DRELVAN_ERROR_ARGUMENT);
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(drelvan_decompress(0, 0, &byte, 1, nullptr, 1, &written), DRELVAN_ERROR_ARGUMENT);
    // Nothing to read and nothing to write: an empty stored member.
    EXPECT_EQ(drelvan_decompress(0, 0, nullptr, 0, nullptr, 0, nullptr), DRELVAN_OK);
    EXPECT_EQ(drelvan_stream_new(nullptr, 0, 0, 0), DRELVAN_ERROR_ARGUMENT);
    EXPECT_EQ(drelvan_decompress_stream(0, 0, 0, nullptr, nullptr, nullptr, nullptr), DRELVAN_ERROR_ARGUMENT);

    drelvan_stream* stream = nullptr;
    ASSERT_EQ(drelvan_stream_new(&stream, 0, 0, 1), DRELVAN_OK);
    const unsigned char* in = &byte;
    const unsigned char* none = nullptr;
    std::size_t inLeft = 1;
    unsigned char* out = &byte;
    unsigned char* noRoom = nullptr;
    std::size_t outLeft = 1;
    EXPECT_EQ(drelvan_stream_decode(nullptr, &in, &inLeft, &out, &outLeft, 1), DRELVAN_ERROR_ARGUMENT);
    EXPECT_EQ(drelvan_stream_decode(stream, nullptr, &inLeft, &out, &outLeft, 1), DRELVAN_ERROR_ARGUMENT);
    EXPECT_EQ(drelvan_stream_decode(stream, &in, nullptr, &out, &outLeft, 1), DRELVAN_ERROR_ARGUMENT);
    EXPECT_EQ(drelvan_stream_decode(stream, &in, &inLeft, nullptr, &outLeft, 1), DRELVAN_ERROR_ARGUMENT);
    EXPECT_EQ(drelvan_stream_decode(stream, &in, &inLeft, &out, nullptr, 1), DRELVAN_ERROR_ARGUMENT);
    EXPECT_EQ(drelvan_stream_decode(stream, &none, &inLeft, &out, &outLeft, 1), DRELVAN_ERROR_ARGUMENT);
    EXPECT_EQ(drelvan_stream_decode(stream, &in, &inLeft, &noRoom, &outLeft, 1), DRELVAN_ERROR_ARGUMENT);
    // A refused call changes nothing: the stream still decodes its member.
    EXPECT_EQ(drelvan_stream_decode(stream, &in, &inLeft, &out, &outLeft, 1), DRELVAN_OK);
    EXPECT_EQ(inLeft, 0u);
    EXPECT_EQ(outLeft, 0u);
    drelvan_stream_free(stream);
}

}  // namespace
}  // namespace drelvan::testing
