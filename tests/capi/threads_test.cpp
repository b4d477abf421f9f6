// Calls and streams on several threads at once: each thread decodes members of
// every method by all three calls, and every result must be what one thread alone
// gets.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "capi_runs.h"
#include "drelvan/drelvan.h"

namespace drelvan::testing {
namespace {

// The members are encoded before the first thread starts and are only read afterwards, so the
// threads share them without a lock. Failures are counted in atomics inside the threads and
// checked after all have been joined, when the totals are final.
TEST(CapiThreads, CallsAndStreamsRunAtOnce) {
    std::vector<CapiMember> members = EncodeEveryMethod(CapiPlainTexts()[3], "runs");
    const auto text = EncodeEveryMethod(CapiPlainTexts()[2], "text");
    members.insert(members.end(), text.begin(), text.end());
    constexpr int kThreads = 8;
    std::atomic<int> faults{0};
    std::atomic<int> runs{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is captured by value because the loop goes on changing it; the rest is
        // captured by reference and outlives the threads through the joins below.
        threads.emplace_back([&, t] {
            for (int round = 0; round < 3; ++round) {
                for (std::size_t i = 0; i < members.size(); ++i) {
                    const CapiMember& m = members[(i + static_cast<std::size_t>(t) * 5) % members.size()];
                    CapiRun run;
                    // Thread 1 takes the stream, the callbacks and the one call in rounds 0, 1 and
                    // 2, so over its three rounds each thread puts every member through all three.
                    switch ((t + round) % 3) {
                        case 0:
                            run = RunOneCall(m, m.Data, m.Plain.size());
                            break;
                        case 1:
                            run = RunStream(m, m.Data, m.Plain.size(), {100 + static_cast<std::size_t>(t), 3}, {5000, 1});
                            break;
                        default:
                            run = RunCallbacks(m, m.Data, m.Plain.size(), {static_cast<std::size_t>(t) + 1, 4096});
                            break;
                    }
                    if (run.Result != DRELVAN_OK || run.Output != m.Plain || run.WroteOutside) ++faults;
                    ++runs;
                }
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(runs.load(), kThreads * 3 * static_cast<int>(members.size()));
    EXPECT_EQ(faults.load(), 0) << "runs on several threads went wrong";
}

}  // namespace
}  // namespace drelvan::testing
