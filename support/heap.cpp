/*
 * Hands out malloc blocks while counting bytes, blocks and requests, and refuses a request early
 * when a budget or request limit is reached. Blocks carry no record of their size, so callers must
 * pass Release the size they asked for. The free functions at the end all work on one shared Heap.
 */
#include "support/heap.h"

#include <cstdlib>
#include <new>

namespace drelvan {

void InstallHeapFailurePolicy() {
    // Blocks come from malloc, which answers a request it cannot meet with no block;
    // the program never asks the C++ allocator for engine memory, so nothing can throw.
}

void* Heap::Allocate(uint32_t size) {
    void* block = Obtain(size);
    if (block == nullptr && size != 0 && size <= kLargestBlock) ++requestsRefused_;
    return block;
}

void* Heap::Obtain(uint32_t size) {
    if (size == 0 || size > kLargestBlock) return nullptr;
    // With a budget of 100 and 60 bytes in use, a request for 40 passes and one for 41 fails.
    if (budget_ && bytesInUse_ + size > *budget_) return nullptr;
    if (requestLimit_) {
        if (*requestLimit_ == 0) return nullptr;
        // Counted down before malloc is asked, so a malloc failure uses up a request too, while a
        // budget refusal does not.
        --*requestLimit_;
    }
    void* block = std::malloc(size);
    if (block == nullptr) return nullptr;
    bytesInUse_ += size;
    ++blocksInUse_;
    ++requestsGranted_;
    return block;
}

void Heap::Release(void* block, uint32_t size) {
    if (block == nullptr) return;
    std::free(block);
    bytesInUse_ -= size;
    --blocksInUse_;
}

uint32_t Heap::LargestFreeBlock() const {
    if (budget_) {
        // The budget can be set below the bytes already in use; the comparison keeps the unsigned
        // subtraction from wrapping.
        std::size_t room = *budget_ > bytesInUse_ ? *budget_ - bytesInUse_ : 0;
        if (requestLimit_ && *requestLimit_ == 0) room = 0;
        return static_cast<uint32_t>(room < kLargestBlock ? room : kLargestBlock);
    }
    if (requestLimit_ && *requestLimit_ == 0) return 0;
    return kLargestBlock;
}

Heap& ProcessHeap() {
    static Heap heap;
    return heap;
}

void* Allocate(uint32_t size) { return ProcessHeap().Allocate(size); }
void Release(void* block, uint32_t size) { ProcessHeap().Release(block, size); }
uint32_t LargestFreeBlock() { return ProcessHeap().LargestFreeBlock(); }

// Overwrites block without releasing it, so a block still held there must be released first.
bool TryAllocate(void*& block, uint32_t size) {
    block = Allocate(size);
    return block != nullptr;
}

void ReleaseBlock(void*& block, uint32_t size) {
    if (block == nullptr) return;
    Release(block, size);
    block = nullptr;
}

void SetHeapBudget(std::optional<std::size_t> bytes) { ProcessHeap().SetBudget(bytes); }
std::size_t HeapBytesInUse() { return ProcessHeap().BytesInUse(); }
std::size_t HeapBlocksInUse() { return ProcessHeap().BlocksInUse(); }
std::size_t HeapRequestsGranted() { return ProcessHeap().RequestsGranted(); }
void SetHeapRequestLimit(std::optional<std::size_t> requests) { ProcessHeap().SetRequestLimit(requests); }

}  // namespace drelvan
