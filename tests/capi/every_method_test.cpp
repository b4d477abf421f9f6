// Every method and variant through the three C calls: from memory, through the push
// stream in pieces of 0 to a few hundred bytes with room from 1 byte up, and through
// the callbacks in uneven pieces. Each must give DRELVAN_OK and exactly the bytes
// encoded, and write nothing outside the room given.
#include <gtest/gtest.h>

#include "capi_runs.h"
#include "drelvan/drelvan.h"

namespace drelvan::testing {
namespace {

class EveryMethod : public ::testing::TestWithParam<CapiMember> {};

TEST_P(EveryMethod, DecodesFromMemory) {
    const CapiMember& m = GetParam();
    const CapiRun run = RunOneCall(m, m.Data, m.Plain.size());
    EXPECT_EQ(run.Result, DRELVAN_OK) << drelvan_result_text(run.Result);
    EXPECT_FALSE(run.WroteOutside);
    EXPECT_TRUE(run.Output == m.Plain) << "got " << run.Output.size() << " bytes of " << m.Plain.size();
}

TEST_P(EveryMethod, DecodesThroughThePushStreamInSmallPieces) {
    const CapiMember& m = GetParam();
    struct Way {
        const char* What;
        std::vector<std::size_t> Pieces;
        std::vector<std::size_t> Rooms;
    };
    const Way ways[] = {
        {"uneven pieces and rooms", {0, 1, 2, 3, 5, 17, 0, 64, 200, 333, 1, 0, 48, 49, 47}, {1, 2, 7, 300, 1, 4096, 3, 9000}},
        {"large pieces, one byte of room", {250, 0, 300}, {1}},
        {"one byte of input, room of 8193 and more", {1}, {8193, 8194, 20000}},
        {"the whole input at once, room of 1 to 3", {SIZE_MAX}, {1, 2, 3}},
    };
    for (const Way& way : ways) {
        // One byte of room per call costs a call per byte: long members only with more room.
        if (way.Rooms.size() == 1 && way.Rooms[0] == 1 && m.Plain.size() > 6000) continue;
        const CapiRun run = RunStream(m, m.Data, m.Plain.size(), way.Pieces, way.Rooms);
        EXPECT_EQ(run.Result, DRELVAN_OK) << way.What << ": " << drelvan_result_text(run.Result);
        EXPECT_FALSE(run.WroteOutside) << way.What;
        EXPECT_FALSE(run.Stuck) << way.What;
        EXPECT_TRUE(run.Output == m.Plain) << way.What << ": got " << run.Output.size() << " bytes of " << m.Plain.size();
    }
}

TEST_P(EveryMethod, DecodesThroughTheCallbacksInUnevenPieces) {
    const CapiMember& m = GetParam();
    const std::vector<std::vector<std::size_t>> readPieces = {{0}, {1, 7, 4096, 3, 100000, 2}, {1}};
    for (const auto& pieces : readPieces) {
        if (pieces == std::vector<std::size_t>{1} && m.Data.size() > 6000) continue;
        const CallbackRun run = RunCallbacks(m, m.Data, m.Plain.size(), pieces);
        EXPECT_EQ(run.Result, DRELVAN_OK) << drelvan_result_text(run.Result);
        EXPECT_TRUE(run.Output == m.Plain) << "got " << run.Output.size() << " bytes of " << m.Plain.size();
        EXPECT_FALSE(run.EmptyWrite) << "write was called with no bytes";
        EXPECT_LE(run.LargestWrite, 16384u);
        EXPECT_FALSE(run.ReadAfterEnd) << "read was called again after it answered 0";
    }
}

TEST_P(EveryMethod, TheCrcOfTheOutputIsTheCrcOfThePlainText) {
    const CapiMember& m = GetParam();
    const CapiRun run = RunOneCall(m, m.Data, m.Plain.size());
    ASSERT_EQ(run.Result, DRELVAN_OK);
    const uint32_t whole = drelvan_crc32(0, m.Plain.data(), m.Plain.size());
    // Folded piece by piece, with pieces of 0 bytes among them.
    uint32_t pieces = 0;
    std::size_t at = 0;
    for (std::size_t n = 0; at < run.Output.size(); n = (n * 7 + 3) % 200) {
        const std::size_t take = std::min(n, run.Output.size() - at);
        pieces = drelvan_crc32(pieces, run.Output.data() + at, take);
        at += take;
    }
    EXPECT_EQ(pieces, whole);
}

INSTANTIATE_TEST_SUITE_P(Members, EveryMethod, ::testing::ValuesIn(EveryMethodMember()),
                         [](const ::testing::TestParamInfo<CapiMember>& info) {
                             std::string name;
                             for (char c : info.param.Name) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name;
                         });

}  // namespace
}  // namespace drelvan::testing
