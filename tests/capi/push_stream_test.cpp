// The push stream's own behaviour: what it takes and gives back call by call,
// waiting for input and for room, the end of input, and what it answers once
// finished or failed.
#include <gtest/gtest.h>

#include "capi_runs.h"
#include "drelvan/drelvan.h"

namespace drelvan::testing {
namespace {

struct Call {
    const unsigned char* In;
    std::size_t InLeft;
    unsigned char* Out;
    std::size_t OutLeft;
    int Result;
};

Call Decode(drelvan_stream* stream, const unsigned char* in, std::size_t inSize, unsigned char* out, std::size_t room,
            int ended) {
    Call c{in, inSize, out, room, 0};
    c.Result = drelvan_stream_decode(stream, &c.In, &c.InLeft, &c.Out, &c.OutLeft, ended);
    return c;
}

TEST(PushStream, WaitsForInputUntilItEnds) {
    for (const CapiMember& m : EncodeEveryMethod(CapiPlainTexts()[2], "text")) {
        SCOPED_TRACE(m.Name);
        drelvan_stream* stream = nullptr;
        ASSERT_EQ(drelvan_stream_new(&stream, m.Method, m.Flags, m.Plain.size()), DRELVAN_OK);
        std::vector<unsigned char> out(m.Plain.size());
        // No input yet: nothing happens, and the stream waits.
        Call c = Decode(stream, nullptr, 0, out.data(), out.size(), 0);
        EXPECT_EQ(c.Result, DRELVAN_MORE);
        EXPECT_EQ(c.OutLeft, out.size());
        // Half the input: taken, as far as the decoder can go on.
        const std::size_t half = m.Data.size() / 2;
        c = Decode(stream, m.Data.data(), half, out.data(), out.size(), 0);
        EXPECT_EQ(c.Result, DRELVAN_MORE);
        EXPECT_EQ(c.InLeft, 0u) << "input was left untaken while there was room";
        const std::size_t produced = out.size() - c.OutLeft;
        // The rest, and the end.
        c = Decode(stream, m.Data.data() + half, m.Data.size() - half, c.Out, c.OutLeft, 1);
        EXPECT_EQ(c.Result, DRELVAN_OK) << drelvan_result_text(c.Result);
        EXPECT_EQ(c.OutLeft, 0u);
        EXPECT_GE(out.size() - c.OutLeft, produced);
        EXPECT_TRUE(out == m.Plain);
        drelvan_stream_free(stream);
    }
}

TEST(PushStream, AStreamCutShortEndsEarlyWhenTheInputEnds) {
    for (const CapiMember& m : EncodeEveryMethod(CapiPlainTexts()[2], "text")) {
        SCOPED_TRACE(m.Name);
        drelvan_stream* stream = nullptr;
        ASSERT_EQ(drelvan_stream_new(&stream, m.Method, m.Flags, m.Plain.size()), DRELVAN_OK);
        std::vector<unsigned char> out(m.Plain.size());
        Call c = Decode(stream, m.Data.data(), m.Data.size() - 1, out.data(), out.size(), 0);
        EXPECT_EQ(c.Result, DRELVAN_MORE);
        c = Decode(stream, c.In, c.InLeft, c.Out, c.OutLeft, 1);
        EXPECT_EQ(c.Result, DRELVAN_ERROR_INPUT_ENDED) << drelvan_result_text(c.Result);
        // A failed stream answers the same again, whatever it is given.
        const unsigned char more[4] = {1, 2, 3, 4};
        unsigned char room[4] = {9, 9, 9, 9};
        const Call again = Decode(stream, more, sizeof more, room, sizeof room, 0);
        EXPECT_EQ(again.Result, DRELVAN_ERROR_INPUT_ENDED);
        EXPECT_EQ(again.InLeft, sizeof more);
        EXPECT_EQ(again.OutLeft, sizeof room);
        EXPECT_EQ(room[0], 9);
        drelvan_stream_free(stream);
    }
}

TEST(PushStream, WaitsForRoomAndKeepsTheInputItCouldNotTake) {
    // Stored data passes straight through: with 3 bytes of room, 3 bytes of input
    // are taken and the rest stays with the caller.
    const std::vector<unsigned char> data = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
    drelvan_stream* stream = nullptr;
    ASSERT_EQ(drelvan_stream_new(&stream, 0, 0, data.size()), DRELVAN_OK);
    unsigned char out[8] = {};
    Call c = Decode(stream, data.data(), data.size(), out, 3, 1);
    EXPECT_EQ(c.Result, DRELVAN_MORE);
    EXPECT_EQ(c.InLeft, 5u);
    EXPECT_EQ(c.In, data.data() + 3);
    EXPECT_EQ(c.OutLeft, 0u);
    // No room: nothing taken.
    c = Decode(stream, c.In, c.InLeft, c.Out, 0, 1);
    EXPECT_EQ(c.Result, DRELVAN_MORE);
    EXPECT_EQ(c.InLeft, 5u);
    c = Decode(stream, c.In, c.InLeft, c.Out, 5, 1);
    EXPECT_EQ(c.Result, DRELVAN_OK);
    EXPECT_EQ(c.InLeft, 0u);
    EXPECT_EQ(std::vector<unsigned char>(out, out + 8), data);
    drelvan_stream_free(stream);
}

TEST(PushStream, AnEmptyMemberIsCompleteWithoutRoom) {
    for (const CapiMember& m : EncodeEveryMethod({}, "empty")) {
        SCOPED_TRACE(m.Name);
        drelvan_stream* stream = nullptr;
        ASSERT_EQ(drelvan_stream_new(&stream, m.Method, m.Flags, 0), DRELVAN_OK);
        const Call c = Decode(stream, m.Data.empty() ? nullptr : m.Data.data(), m.Data.size(), nullptr, 0, 1);
        EXPECT_EQ(c.Result, DRELVAN_OK) << drelvan_result_text(c.Result);
        drelvan_stream_free(stream);
    }
}

TEST(PushStream, OutputPastTheSizeStopsAtTheSize) {
    // A deflated member of 12 bytes given a size of 5: five bytes come out, in rooms
    // of 2, and then the member is too long.
    const std::vector<uint8_t> text = {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!'};
    for (const CapiMember& m : EncodeEveryMethod(text, "hello")) {
        if (m.Method != 0 && m.Method != 1 && m.Method != 8) continue;
        SCOPED_TRACE(m.Name);
        const CapiRun run = RunStream(m, m.Data, 5, {SIZE_MAX}, {2});
        EXPECT_EQ(run.Result, DRELVAN_ERROR_OUTPUT_FULL) << drelvan_result_text(run.Result);
        EXPECT_EQ(run.Output, std::vector<uint8_t>(text.begin(), text.begin() + 5));
        EXPECT_FALSE(run.WroteOutside);
    }
}

TEST(PushStream, MembersWithAnEndTakeLittleOfTheInputAfterIt) {
    // One byte at a time: the decoder gathers bytes ahead of its steps, and takes at
    // most 56 of those after the member's end.
    for (const CapiMember& m : EncodeEveryMethod(CapiPlainTexts()[2], "text")) {
        if (m.Method < 2) continue;
        SCOPED_TRACE(m.Name);
        std::vector<uint8_t> input = m.Data;
        input.insert(input.end(), 200, 0x3C);
        drelvan_stream* stream = nullptr;
        ASSERT_EQ(drelvan_stream_new(&stream, m.Method, m.Flags, m.Plain.size()), DRELVAN_OK);
        std::vector<unsigned char> out(m.Plain.size());
        unsigned char* at = out.data();
        std::size_t taken = 0;
        int result = DRELVAN_MORE;
        while (result == DRELVAN_MORE && taken < input.size()) {
            const unsigned char* in = input.data() + taken;
            std::size_t inLeft = 1;
            std::size_t outLeft = static_cast<std::size_t>(out.data() + out.size() - at);
            result = drelvan_stream_decode(stream, &in, &inLeft, &at, &outLeft, 0);
            taken += 1 - inLeft;
        }
        EXPECT_EQ(result, DRELVAN_OK) << drelvan_result_text(result);
        EXPECT_TRUE(out == m.Plain);
        EXPECT_LE(taken, m.Data.size() + 56);
        drelvan_stream_free(stream);
    }
}

TEST(PushStream, ManyStreamsAtOnceKeepTheirOwnState) {
    // Streams of different methods decoded in turn, a piece of each at a time.
    const auto members = EncodeEveryMethod(CapiPlainTexts()[3], "runs");
    struct Open {
        drelvan_stream* Stream = nullptr;
        std::size_t Taken = 0;
        std::vector<unsigned char> Out;
        std::size_t Written = 0;
        int Result = DRELVAN_MORE;
    };
    std::vector<Open> open(members.size());
    for (std::size_t i = 0; i < members.size(); ++i) {
        ASSERT_EQ(drelvan_stream_new(&open[i].Stream, members[i].Method, members[i].Flags, members[i].Plain.size()),
                  DRELVAN_OK);
        open[i].Out.resize(members[i].Plain.size());
    }
    for (bool busy = true; busy;) {
        busy = false;
        for (std::size_t i = 0; i < members.size(); ++i) {
            Open& o = open[i];
            if (o.Result != DRELVAN_MORE) continue;
            busy = true;
            const std::size_t n = std::min<std::size_t>(97 + i, members[i].Data.size() - o.Taken);
            const bool ended = o.Taken + n == members[i].Data.size();
            const unsigned char* in = members[i].Data.data() + o.Taken;
            std::size_t inLeft = n;
            unsigned char* out = o.Out.data() + o.Written;
            std::size_t outLeft = std::min<std::size_t>(1000, o.Out.size() - o.Written);
            const std::size_t room = outLeft;
            o.Result = drelvan_stream_decode(o.Stream, &in, &inLeft, &out, &outLeft, ended ? 1 : 0);
            o.Taken += n - inLeft;
            o.Written += room - outLeft;
        }
    }
    for (std::size_t i = 0; i < members.size(); ++i) {
        EXPECT_EQ(open[i].Result, DRELVAN_OK) << members[i].Name;
        EXPECT_TRUE(open[i].Out == members[i].Plain) << members[i].Name;
        drelvan_stream_free(open[i].Stream);
    }
}

}  // namespace
}  // namespace drelvan::testing
