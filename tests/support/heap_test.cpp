/*
 * Exercises the shared heap behind the free functions, the owning HeapBlock and a separate Heap
 * object by comparing their counters with what was requested and released. The fixture notes the
 * blocks and bytes in use before a test and demands the same figures after it, so a granted block
 * has to be released with the size it was requested with. Budget and request limit belong to the
 * shared heap and outlast a test, so teardown lifts both. The last test stands outside the fixture
 * and balances its own Heap by hand.
 */
#include "support/heap.h"

#include <gtest/gtest.h>

#include <utility>

namespace drelvan {
namespace {

class HeapTest : public ::testing::Test {
protected:
    void SetUp() override {
        blocksBefore_ = HeapBlocksInUse();
        bytesBefore_ = HeapBytesInUse();
    }
    void TearDown() override {
        // A test that stops at a failed ASSERT may leave a limit set; lifting both here keeps it
        // from starving the tests that follow.
        SetHeapBudget(std::nullopt);
        SetHeapRequestLimit(std::nullopt);
        EXPECT_EQ(HeapBlocksInUse(), blocksBefore_) << "a test left a block behind";
        EXPECT_EQ(HeapBytesInUse(), bytesBefore_);
    }
    std::size_t blocksBefore_ = 0;
    std::size_t bytesBefore_ = 0;
};

TEST_F(HeapTest, ARequestForNothingOrForMoreThanABlockObtainsNothing) {
    void* block = reinterpret_cast<void*>(0x1);  // must be cleared
    EXPECT_FALSE(TryAllocate(block, 0));
    EXPECT_EQ(block, nullptr);
    EXPECT_FALSE(TryAllocate(block, kLargestBlock + 1));
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(HeapBlocksInUse(), blocksBefore_);

    // The bound is inclusive: kLargestBlock itself is granted, one byte more is not.
    ASSERT_TRUE(TryAllocate(block, kLargestBlock));
    ReleaseBlock(block, kLargestBlock);
}

TEST_F(HeapTest, ReleasingTwiceReleasesOnce) {
    uint8_t* block = nullptr;
    ASSERT_TRUE(TryAllocate(block, 100));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(HeapBlocksInUse(), blocksBefore_ + 1);
    EXPECT_EQ(HeapBytesInUse(), bytesBefore_ + 100);
    // The release clears the caller's own pointer, which is what makes the second call harmless; a
    // copy of the pointer would keep the old address.
    ReleaseBlock(block, 100);
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(HeapBlocksInUse(), blocksBefore_);
    ReleaseBlock(block, 100);  // an empty reference: nothing happens
    EXPECT_EQ(HeapBlocksInUse(), blocksBefore_);
    EXPECT_EQ(HeapBytesInUse(), bytesBefore_);
}

TEST_F(HeapTest, TheBudgetLimitsRequestsAndTheLargestFreeBlock) {
    // The budget caps the total in use, so the present use is added to leave exactly 100 bytes: 60
    // leaves 40, then 41 is refused and 40 fits.
    SetHeapBudget(HeapBytesInUse() + 100);
    EXPECT_EQ(LargestFreeBlock(), 100u);
    void* a = nullptr;
    void* b = nullptr;
    ASSERT_TRUE(TryAllocate(a, 60));
    EXPECT_EQ(LargestFreeBlock(), 40u);
    EXPECT_FALSE(TryAllocate(b, 41));
    EXPECT_EQ(b, nullptr);
    ASSERT_TRUE(TryAllocate(b, 40));
    EXPECT_EQ(LargestFreeBlock(), 0u);
    ReleaseBlock(a, 60);
    EXPECT_EQ(LargestFreeBlock(), 60u);
    ReleaseBlock(b, 40);

    // A budget below what is in use already leaves no room, and never wraps around.
    ASSERT_TRUE(TryAllocate(a, 10));
    // The 10 bytes just obtained already exceed this budget; an unsigned 0 - 10 would wrap to a
    // huge amount of room.
    SetHeapBudget(0);
    EXPECT_EQ(LargestFreeBlock(), 0u);
    EXPECT_FALSE(TryAllocate(b, 1));
    ReleaseBlock(a, 10);

    SetHeapBudget(std::nullopt);
    EXPECT_EQ(LargestFreeBlock(), kLargestBlock);
}

TEST_F(HeapTest, TheRequestLimitLetsExactlyThatManyRequestsSucceed) {
    std::size_t granted = HeapRequestsGranted();
    // The limit counts grants from here on, whatever was granted before. Once it is used up, the
    // largest free block reads 0 although no budget is set.
    SetHeapRequestLimit(2);
    void* a = nullptr;
    void* b = nullptr;
    void* c = nullptr;
    EXPECT_TRUE(TryAllocate(a, 8));
    EXPECT_TRUE(TryAllocate(b, 8));
    EXPECT_EQ(LargestFreeBlock(), 0u);
    EXPECT_FALSE(TryAllocate(c, 8));
    EXPECT_EQ(HeapRequestsGranted(), granted + 2);
    SetHeapRequestLimit(std::nullopt);
    EXPECT_TRUE(TryAllocate(c, 8));
    ReleaseBlock(a, 8);
    ReleaseBlock(b, 8);
    ReleaseBlock(c, 8);
}

TEST_F(HeapTest, AHeapBlockOwnerReleasesOnEveryPath) {
    {
        HeapBlock<uint8_t> owner(32);
        ASSERT_TRUE(owner);
        EXPECT_EQ(owner.Size(), 32u);
        EXPECT_EQ(HeapBlocksInUse(), blocksBefore_ + 1);
        // A move hands over the block without a new request, so the count stays and the source
        // tests false.
        HeapBlock<uint8_t> moved(std::move(owner));
        EXPECT_FALSE(owner);
        EXPECT_TRUE(moved);
        EXPECT_EQ(HeapBlocksInUse(), blocksBefore_ + 1);
        HeapBlock<uint8_t> other(16);
        other = std::move(moved);  // releases the 16-byte block
        EXPECT_EQ(HeapBlocksInUse(), blocksBefore_ + 1);
        EXPECT_EQ(HeapBytesInUse(), bytesBefore_ + 32);
    }
    EXPECT_EQ(HeapBlocksInUse(), blocksBefore_);

    SetHeapBudget(HeapBytesInUse() + 10);
    HeapBlock<uint8_t> failed;
    EXPECT_FALSE(failed.Obtain(11));
    EXPECT_FALSE(failed);
    EXPECT_EQ(failed.Size(), 0u);

    HeapBlock<uint8_t> taken(10);
    ASSERT_TRUE(taken);
    // Take gives up ownership: the owner is empty but the block still counts as in use, so it must
    // be released by hand.
    uint8_t* raw = taken.Take();
    EXPECT_FALSE(taken);
    EXPECT_EQ(HeapBlocksInUse(), blocksBefore_ + 1);
    ReleaseBlock(raw, 10);
}

}  // namespace
TEST(HeapOfItsOwn, CountsTheRequestsItRefused) {
    // Requests over the budget and over the request limit count; a request for
    // nothing or for more than a block obtains nothing but is no refusal.
    Heap heap;
    heap.SetBudget(100);
    void* a = heap.Allocate(60);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(heap.Allocate(0), nullptr);
    EXPECT_EQ(heap.RequestsRefused(), 0u);
    // 60 + 41 = 101 exceeds the budget of 100, so this one is a refusal.
    EXPECT_EQ(heap.Allocate(41), nullptr);
    EXPECT_EQ(heap.RequestsRefused(), 1u);
    heap.SetBudget(std::nullopt);
    EXPECT_EQ(heap.Allocate(kLargestBlock + 1), nullptr);
    EXPECT_EQ(heap.RequestsRefused(), 1u);
    heap.SetRequestLimit(0);
    EXPECT_EQ(heap.Allocate(8), nullptr);
    EXPECT_EQ(heap.RequestsRefused(), 2u);
    heap.SetRequestLimit(std::nullopt);
    void* b = heap.Allocate(8);
    EXPECT_NE(b, nullptr);
    EXPECT_EQ(heap.RequestsRefused(), 2u);
    EXPECT_EQ(heap.RequestsGranted(), 2u);
    heap.Release(a, 60);
    heap.Release(b, 8);
}

}  // namespace drelvan
