// The heap: blocks of at most 65,535 bytes that fail softly. Under the heap failure
// policy a request that cannot be met yields no block; it never ends the program.
// A budget can be set for tests so that every "no memory" path can be reached.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

#include "drelvan/heap_policy.h"

namespace drelvan {

inline constexpr uint32_t kLargestBlock = 65535;

// InstallHeapFailurePolicy, the first step of start-up: drelvan/heap_policy.h.

// One heap's accounting: the bytes and blocks in use, and the test seams (a byte
// budget and a limit on further requests) that make every "no memory" path
// reachable. Blocks come from malloc. A Heap is used by one thread at a time; each
// engine, each codec call and each stream has its own.
class Heap {
public:
    Heap() = default;
    Heap(const Heap&) = delete;
    Heap& operator=(const Heap&) = delete;

    // A block of size bytes (1 to kLargestBlock), or null when it cannot be had.
    void* Allocate(uint32_t size);
    void Release(void* block, uint32_t size);
    // The largest request that can be met now (never more than kLargestBlock).
    uint32_t LargestFreeBlock() const;

    // With a budget set, requests fail once the bytes in use would exceed it.
    void SetBudget(std::optional<std::size_t> bytes) { budget_ = bytes; }
    // With a limit set, only that many further requests succeed; std::nullopt lifts it.
    void SetRequestLimit(std::optional<std::size_t> requests) { requestLimit_ = requests; }
    // True while a budget or a request limit is set.
    bool Limited() const { return budget_.has_value() || requestLimit_.has_value(); }
    std::size_t BytesInUse() const { return bytesInUse_; }
    std::size_t BlocksInUse() const { return blocksInUse_; }
    // Successful requests since the heap was made.
    std::size_t RequestsGranted() const { return requestsGranted_; }
    // Requests of 1 to kLargestBlock bytes that could not be met since the heap was made.
    std::size_t RequestsRefused() const { return requestsRefused_; }

private:
    void* Obtain(uint32_t size);

    std::optional<std::size_t> budget_;
    std::optional<std::size_t> requestLimit_;
    std::size_t bytesInUse_ = 0;
    std::size_t blocksInUse_ = 0;
    std::size_t requestsGranted_ = 0;
    std::size_t requestsRefused_ = 0;
};

// The heap of the program's one engine and its front end, which run on one thread.
// The free functions below work on it.
Heap& ProcessHeap();

// Raw platform services. Allocate returns null when the request cannot be met.
void* Allocate(uint32_t size);
void Release(void* block, uint32_t size);
// The largest request that can be met now (never more than kLargestBlock).
uint32_t LargestFreeBlock();

// Sets the block reference to a new block of size bytes, or leaves it empty.
// A request for 0 bytes obtains no block. True exactly when a block was obtained.
bool TryAllocate(void*& block, uint32_t size);
// Releases the block if the reference is set and clears the reference.
void ReleaseBlock(void*& block, uint32_t size);

template <class T>
bool TryAllocate(T*& block, uint32_t size) {
    void* raw = nullptr;
    bool ok = TryAllocate(raw, size);
    block = static_cast<T*>(raw);
    return ok;
}
template <class T>
void ReleaseBlock(T*& block, uint32_t size) {
    void* raw = block;
    ReleaseBlock(raw, size);
    block = nullptr;
}

// The test seam of the process heap: with a budget set, requests fail once the bytes
// in use would exceed it.
void SetHeapBudget(std::optional<std::size_t> bytes);
std::size_t HeapBytesInUse();
std::size_t HeapBlocksInUse();
// Number of successful requests since start (lets tests make the k-th request fail).
std::size_t HeapRequestsGranted();
// With a limit set, only that many further requests succeed; std::nullopt lifts it.
void SetHeapRequestLimit(std::optional<std::size_t> requests);

// Owner of one heap block of a fixed size: released when the owner goes away.
template <class T>
class HeapBlock {
public:
    HeapBlock() = default;
    // An owner of blocks from heap (the process heap by default).
    explicit HeapBlock(Heap& heap) : heap_(&heap) {}
    explicit HeapBlock(uint32_t size) { Obtain(size); }
    HeapBlock(const HeapBlock&) = delete;
    HeapBlock& operator=(const HeapBlock&) = delete;
    HeapBlock(HeapBlock&& other) noexcept
        : heap_(other.heap_), block_(std::exchange(other.block_, nullptr)), size_(std::exchange(other.size_, 0)) {}
    HeapBlock& operator=(HeapBlock&& other) noexcept {
        if (this != &other) {
            Reset();
            heap_ = other.heap_;
            block_ = std::exchange(other.block_, nullptr);
            size_ = std::exchange(other.size_, 0);
        }
        return *this;
    }
    ~HeapBlock() { Reset(); }

    // Obtains a new block of size bytes (releasing any held one); false when none.
    bool Obtain(uint32_t size) {
        Reset();
        Heap& heap = heap_ != nullptr ? *heap_ : ProcessHeap();
        block_ = static_cast<T*>(heap.Allocate(size));
        if (block_ == nullptr) return false;
        size_ = size;
        return true;
    }
    void Reset() {
        if (block_ != nullptr) (heap_ != nullptr ? *heap_ : ProcessHeap()).Release(block_, size_);
        block_ = nullptr;
        size_ = 0;
    }
    // Gives up ownership without releasing.
    T* Take() {
        size_ = 0;
        return std::exchange(block_, nullptr);
    }

    T* Get() const { return block_; }
    T& operator[](std::size_t i) const { return block_[i]; }
    explicit operator bool() const { return block_ != nullptr; }
    uint32_t Size() const { return size_; }

private:
    Heap* heap_ = nullptr;  // null: the process heap
    T* block_ = nullptr;
    uint32_t size_ = 0;
};

}  // namespace drelvan
