// The callback decode's own behaviour: a read that fails or answers more than it
// was asked for, a writer that asks to stop, and output past the size.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "capi_runs.h"
#include "drelvan/drelvan.h"

namespace drelvan::testing {
namespace {

// Context for ScriptedRead. Input is borrowed, so the vector has to outlive the decode. Failed is
// set by either kind of bad answer and is not cleared again, which lets a later call be recognised
// as a read after failure.
struct ScriptedReader {
    const std::vector<uint8_t>* Input;
    std::size_t FailAt = SIZE_MAX;     // the read (counting from 0) that fails
    std::size_t OverAt = SIZE_MAX;     // the read that answers one byte more than asked
    std::size_t At = 0;
    std::size_t Reads = 0;
    bool ReadAfterFailure = false;
    bool Failed = false;
};

ptrdiff_t ScriptedRead(void* context, void* buffer, size_t size) {
    auto& r = *static_cast<ScriptedReader*>(context);
    // Checked before this call's own outcome is decided, so the failing read doesn't count against
    // the decoder; a further one does.
    if (r.Failed) r.ReadAfterFailure = true;
    const std::size_t call = r.Reads++;
    if (call == r.FailAt) {
        r.Failed = true;
        return -1;
    }
    if (call == r.OverAt) {
        r.Failed = true;
        // The buffer stays unfilled here: a count above size must be refused before any of the
        // bytes are used.
        return static_cast<ptrdiff_t>(size + 1);
    }
    // At most 50 bytes per read, so input arrives over several calls. When At reaches the end, n
    // is 0, which is the ordinary end-of-input answer.
    const std::size_t n = std::min<std::size_t>({size, 50, r.Input->size() - r.At});
    if (n != 0) std::memcpy(buffer, r.Input->data() + r.At, n);
    r.At += n;
    return static_cast<ptrdiff_t>(n);
}

struct StoppingWriter {
    std::size_t StopAtCall = SIZE_MAX;
    std::size_t Calls = 0;
    std::vector<uint8_t> Output;
    bool WriteAfterStop = false;
};

int StoppingWrite(void* context, const void* data, size_t size) {
    auto& w = *static_cast<StoppingWriter*>(context);
    // Calls still holds this call's index, counted from 0. With StopAtCall 2, call 2 gives 2 > 2,
    // which is false, and asks to stop; a call 3 would set the flag.
    if (w.Calls > w.StopAtCall) w.WriteAfterStop = true;
    const auto* bytes = static_cast<const uint8_t*>(data);
    w.Output.insert(w.Output.end(), bytes, bytes + size);
    // The bytes were appended above, so Output includes those of the call that asks to stop.
    return w.Calls++ == w.StopAtCall ? 1 : 0;
}

// Index 3 is the runs text of at least 40000 bytes. With writes of at most 16384 bytes, the bound
// every_method_test.cpp checks, it needs three or more writes, so stopping at write 2 is
// reachable.
std::vector<CapiMember> RunsMembers() { return EncodeEveryMethod(CapiPlainTexts()[3], "runs"); }

TEST(Callbacks, AFailedReadEndsTheMember) {
    for (const CapiMember& m : RunsMembers()) {
        for (std::size_t failAt : {std::size_t{0}, std::size_t{3}}) {
            SCOPED_TRACE(m.Name + ", read " + std::to_string(failAt) + " fails");
            ScriptedReader reader{&m.Data};
            reader.FailAt = failAt;
            StoppingWriter writer;
            const int result = drelvan_decompress_stream(m.Method, m.Flags, m.Plain.size(), &ScriptedRead, &reader,
                                                         &StoppingWrite, &writer);
            EXPECT_EQ(result, DRELVAN_ERROR_READ) << drelvan_result_text(result);
            EXPECT_FALSE(reader.ReadAfterFailure);
            // Bytes decoded before the failure may already have been delivered, so the size is an
            // upper bound and not an exact count.
            EXPECT_LE(writer.Output.size(), m.Plain.size());
        }
    }
}

TEST(Callbacks, AReadThatAnswersMoreThanAskedIsAFailedRead) {
    for (const CapiMember& m : RunsMembers()) {
        SCOPED_TRACE(m.Name);
        ScriptedReader reader{&m.Data};
        reader.OverAt = 2;
        StoppingWriter writer;
        const int result = drelvan_decompress_stream(m.Method, m.Flags, m.Plain.size(), &ScriptedRead, &reader,
                                                     &StoppingWrite, &writer);
        EXPECT_EQ(result, DRELVAN_ERROR_READ) << drelvan_result_text(result);
        EXPECT_FALSE(reader.ReadAfterFailure);
    }
}

TEST(Callbacks, AWriterThatAsksToStopIsNotCalledAgain) {
    for (const CapiMember& m : RunsMembers()) {
        for (std::size_t stopAt : {std::size_t{0}, std::size_t{2}}) {
            SCOPED_TRACE(m.Name + ", write " + std::to_string(stopAt) + " stops");
            ScriptedReader reader{&m.Data};
            StoppingWriter writer;
            writer.StopAtCall = stopAt;
            const int result = drelvan_decompress_stream(m.Method, m.Flags, m.Plain.size(), &ScriptedRead, &reader,
                                                         &StoppingWrite, &writer);
            EXPECT_EQ(result, DRELVAN_ERROR_WRITE_STOPPED) << drelvan_result_text(result);
            // stopAt counts from 0: stopping at write 2 means writes 0, 1 and 2 took place, so
            // Calls is 3.
            EXPECT_EQ(writer.Calls, stopAt + 1);
            EXPECT_FALSE(writer.WriteAfterStop);
            EXPECT_TRUE(std::equal(writer.Output.begin(), writer.Output.end(), m.Plain.begin()));
        }
    }
}

TEST(Callbacks, WriteNeverReceivesMoreThanTheSize) {
    for (const CapiMember& m : RunsMembers()) {
        SCOPED_TRACE(m.Name);
        // The runs text is at least 40000 bytes long, so this subtraction cannot wrap.
        const std::size_t size = m.Plain.size() - 1000;
        const CallbackRun run = RunCallbacks(m, m.Data, size, {0});
        EXPECT_EQ(run.Output.size(), size);
        EXPECT_TRUE(std::equal(run.Output.begin(), run.Output.end(), m.Plain.begin()));
        // Reduced members use methods 2 to 5 and imploded ones method 6; for these just the bytes
        // are checked, not the result. Stored, shrunk and deflated members must report that the
        // output is full.
        if (m.Method < 2 || m.Method > 6) {
            EXPECT_EQ(run.Result, DRELVAN_ERROR_OUTPUT_FULL);
        }
    }
}

TEST(Callbacks, AnEmptyMemberWritesNothing) {
    for (const CapiMember& m : EncodeEveryMethod({}, "empty")) {
        SCOPED_TRACE(m.Name);
        // Even with no plain bytes, a deflated member still has data, since it needs a last block;
        // decoding it must finish without calling write.
        const CallbackRun run = RunCallbacks(m, m.Data, 0, {0});
        EXPECT_EQ(run.Result, DRELVAN_OK) << drelvan_result_text(run.Result);
        EXPECT_FALSE(run.EmptyWrite);
        EXPECT_TRUE(run.Output.empty());
    }
}

}  // namespace
}  // namespace drelvan::testing
