/*
 * Checks that Worst ranks exit statuses by severity and that StatusKeeper holds on to the worst
 * one noted.
 */
#include "drelx/exit_status.h"

#include <gtest/gtest.h>

namespace drelx {
namespace {

TEST(DrelxExitStatus, TheWorstWinsInTheOrderScriptsExpect) {
    // Worst first: 80, 50, 2, 81, 11, 9, 1, 0.
    const ExitStatus order[] = {ExitStatus::Interrupted, ExitStatus::DiskFull, ExitStatus::Damaged,
                                ExitStatus::Unsupported, ExitStatus::NoMatch,  ExitStatus::NotFound,
                                ExitStatus::Warning,     ExitStatus::Ok};
    // The numeric values do not give the rank: 2 beats 81, so taking the larger number would fail.
    // Starting k at i includes equal pairs, and both argument orders are tried.
    for (std::size_t i = 0; i < std::size(order); ++i) {
        for (std::size_t k = i; k < std::size(order); ++k) {
            EXPECT_EQ(Worst(order[i], order[k]), order[i]) << i << " " << k;
            EXPECT_EQ(Worst(order[k], order[i]), order[i]) << i << " " << k;
        }
    }
    StatusKeeper keeper;
    keeper.Note(ExitStatus::Warning);
    keeper.Note(ExitStatus::NotFound);
    // A later Ok must not lower the status already kept.
    keeper.Note(ExitStatus::Ok);
    EXPECT_EQ(keeper.Status(), ExitStatus::NotFound);
}

}  // namespace
}  // namespace drelx
