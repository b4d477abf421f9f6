// Memory: every shortage of the heap of a call or a stream gives
// DRELVAN_ERROR_MEMORY and leaves no block behind, and every call decodes the
// longest members within a bounded heap. Through the C++ form of the calls, which
// takes the heap from the caller.
#include <gtest/gtest.h>

#include "capi/member_calls.h"
#include "capi_runs.h"
#include "drelvan/drelvan.h"

namespace drelvan::testing {
namespace {

// Three adapters with one signature stand for the three ways of decoding, so a table of pointers
// lets both tests run the same loop over every method and way. An adapter takes a fresh Heap from
// the test, leaves the decoded bytes in `out` and returns the call's result. The test then
// compares the bytes with the plain text and asks the heap for blocks still in use, so whatever a
// call or stream held must be released before the adapter returns. One test limits the number of
// requests, the other the budget.
codec::MemberParams Params(const CapiMember& m, std::size_t size) {
    codec::MemberParams p;
    p.Method = static_cast<uint16_t>(m.Method);
    p.Flags = static_cast<uint16_t>(m.Flags);
    p.UncompressedSize = size;
    return p;
}

int OneCall(const CapiMember& m, Heap& heap, std::vector<uint8_t>& out) {
    out.assign(m.Plain.size(), 0);
    std::size_t written = 0;
    return capi::DecompressInMemory(Params(m, out.size()), m.Data.data(), m.Data.size(), out.data(), out.size(),
                                    &written, heap);
}

struct Sink {
    std::vector<uint8_t> Bytes;
};
// The context pairs the member's data with the position reached, which moves on by what was handed
// over; with the data used up, n is 0 and so is the answer.
ptrdiff_t ReadAll(void* context, void* buffer, size_t size) {
    auto& source = *static_cast<std::pair<const std::vector<uint8_t>*, std::size_t>*>(context);
    const std::size_t n = std::min(size, source.first->size() - source.second);
    std::copy_n(source.first->data() + source.second, n, static_cast<uint8_t*>(buffer));
    source.second += n;
    return static_cast<ptrdiff_t>(n);
}
int WriteAll(void* context, const void* data, size_t size) {
    auto& sink = *static_cast<Sink*>(context);
    const auto* b = static_cast<const uint8_t*>(data);
    sink.Bytes.insert(sink.Bytes.end(), b, b + size);
    return 0;
}

int Callbacks(const CapiMember& m, Heap& heap, std::vector<uint8_t>& out) {
    std::pair<const std::vector<uint8_t>*, std::size_t> source{&m.Data, 0};
    Sink sink;
    const int result =
        capi::DecompressThroughCallbacks(Params(m, m.Plain.size()), &ReadAll, &source, &WriteAll, &sink, heap);
    out = std::move(sink.Bytes);
    return result;
}

int Stream(const CapiMember& m, Heap& heap, std::vector<uint8_t>& out) {
    out.assign(m.Plain.size(), 0);
    // The stream is local, so it is destroyed on every return path, before the test counts the
    // heap's blocks.
    capi::PushStream stream(Params(m, m.Plain.size()), heap);
    // A constructor returns no result, so a shortage while setting up is asked for here, before
    // the first Decode.
    if (!stream.HasWindow()) return DRELVAN_ERROR_MEMORY;
    const unsigned char* in = m.Data.data();
    std::size_t inLeft = 0;
    unsigned char* at = out.data();
    std::size_t outLeft = out.size();
    std::size_t given = 0;
    int result = DRELVAN_MORE;
    while (result == DRELVAN_MORE) {
        // A member of 10000 bytes goes in as 4096, 4096 and 1808, and the last piece also sets the
        // end flag. Input left untaken stays counted in inLeft, and later rounds add 0 to it.
        const std::size_t n = std::min<std::size_t>(4096, m.Data.size() - given);
        inLeft += n;
        given += n;
        result = stream.Decode(&in, &inLeft, &at, &outLeft, given == m.Data.size());
    }
    return result;
}

using Way = int (*)(const CapiMember&, Heap&, std::vector<uint8_t>&);
const std::pair<const char*, Way> kWays[] = {{"one call", &OneCall}, {"callbacks", &Callbacks}, {"stream", &Stream}};

TEST(CapiMemory, EveryShortageIsReportedAndNoBlockIsLeft) {
    for (const CapiMember& m : EncodeEveryMethod(CapiPlainTexts()[3], "runs")) {
        for (const auto& [what, way] : kWays) {
            SCOPED_TRACE(m.Name + " through the " + what);
            // Let k requests succeed, for k from 0 until the member decodes.
            bool decoded = false;
            // If a way needs three requests, k of 0, 1 and 2 must each report the shortage and k
            // of 3 must decode. The bound of 400 ends the loop for a way that never decodes.
            for (std::size_t k = 0; k < 400 && !decoded; ++k) {
                Heap heap;
                heap.SetRequestLimit(k);
                std::vector<uint8_t> out;
                const int result = way(m, heap, out);
                EXPECT_EQ(heap.BlocksInUse(), 0u) << k << " requests";
                if (result == DRELVAN_OK) {
                    decoded = true;
                    EXPECT_TRUE(out == m.Plain);
                    EXPECT_GT(k, 0u) << "decoded without memory";
                } else {
                    EXPECT_EQ(result, DRELVAN_ERROR_MEMORY) << k << " requests: " << drelvan_result_text(result);
                }
            }
            EXPECT_TRUE(decoded);
        }
    }
}

TEST(CapiMemory, TheLongestMembersDecodeWithinABoundedHeap) {
    // Longer than every window and table, with matches across the whole output.
    std::vector<uint8_t> plain;
    const auto runs = CapiPlainTexts()[3];
    while (plain.size() < 400000) plain.insert(plain.end(), runs.begin(), runs.end());
    for (const CapiMember& m : EncodeEveryMethod(plain, "long runs")) {
        for (const auto& [what, way] : kWays) {
            SCOPED_TRACE(m.Name + " through the " + what);
            Heap heap;
            // This is 102400 bytes, about a quarter of the plain text, so a way that kept the
            // whole output on this heap would fail. The `out` vectors are not taken from it.
            heap.SetBudget(100 * 1024);
            std::vector<uint8_t> out;
            EXPECT_EQ(way(m, heap, out), DRELVAN_OK);
            EXPECT_TRUE(out == m.Plain);
            EXPECT_EQ(heap.BlocksInUse(), 0u);
        }
    }
}

}  // namespace
}  // namespace drelvan::testing
