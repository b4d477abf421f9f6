// The heap: blocks of at most 65,535 bytes that fail softly. Under the heap failure
// policy a request that cannot be met yields no block; it never ends the program.
// A budget can be set for tests so that every "no memory" path can be reached.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

namespace drelvan {

inline constexpr uint32_t kLargestBlock = 65535;

// Installs the failure policy (return no block). The first step of start-up.
void InstallHeapFailurePolicy();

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

// The test seam: with a budget set, requests fail once the bytes in use would exceed it.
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
    explicit HeapBlock(uint32_t size) { Obtain(size); }
    HeapBlock(const HeapBlock&) = delete;
    HeapBlock& operator=(const HeapBlock&) = delete;
    HeapBlock(HeapBlock&& other) noexcept
        : block_(std::exchange(other.block_, nullptr)), size_(std::exchange(other.size_, 0)) {}
    HeapBlock& operator=(HeapBlock&& other) noexcept {
        if (this != &other) {
            Reset();
            block_ = std::exchange(other.block_, nullptr);
            size_ = std::exchange(other.size_, 0);
        }
        return *this;
    }
    ~HeapBlock() { Reset(); }

    // Obtains a new block of size bytes (releasing any held one); false when none.
    bool Obtain(uint32_t size) {
        Reset();
        if (!TryAllocate(block_, size)) return false;
        size_ = size;
        return true;
    }
    void Reset() {
        ReleaseBlock(block_, size_);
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
    T* block_ = nullptr;
    uint32_t size_ = 0;
};

}  // namespace drelvan
