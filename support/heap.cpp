#include "support/heap.h"

#include <cstdlib>
#include <new>

namespace drelvan {
namespace {

bool policyInstalled = false;
std::optional<std::size_t> budget;
std::optional<std::size_t> requestLimit;
std::size_t bytesInUse = 0;
std::size_t blocksInUse = 0;
std::size_t requestsGranted = 0;

}  // namespace

void InstallHeapFailurePolicy() {
    // Blocks come from malloc, which answers a request it cannot meet with no block;
    // the program never asks the C++ allocator for engine memory, so nothing can throw.
    policyInstalled = true;
}

void* Allocate(uint32_t size) {
    if (size == 0 || size > kLargestBlock) return nullptr;
    if (budget && bytesInUse + size > *budget) return nullptr;
    if (requestLimit) {
        if (*requestLimit == 0) return nullptr;
        --*requestLimit;
    }
    void* block = std::malloc(size);
    if (block == nullptr) return nullptr;
    bytesInUse += size;
    ++blocksInUse;
    ++requestsGranted;
    return block;
}

void Release(void* block, uint32_t size) {
    if (block == nullptr) return;
    std::free(block);
    bytesInUse -= size;
    --blocksInUse;
}

uint32_t LargestFreeBlock() {
    if (budget) {
        std::size_t room = *budget > bytesInUse ? *budget - bytesInUse : 0;
        if (requestLimit && *requestLimit == 0) room = 0;
        return static_cast<uint32_t>(room < kLargestBlock ? room : kLargestBlock);
    }
    if (requestLimit && *requestLimit == 0) return 0;
    return kLargestBlock;
}

bool TryAllocate(void*& block, uint32_t size) {
    block = Allocate(size);
    return block != nullptr;
}

void ReleaseBlock(void*& block, uint32_t size) {
    if (block == nullptr) return;
    Release(block, size);
    block = nullptr;
}

void SetHeapBudget(std::optional<std::size_t> bytes) { budget = bytes; }
std::size_t HeapBytesInUse() { return bytesInUse; }
std::size_t HeapBlocksInUse() { return blocksInUse; }
std::size_t HeapRequestsGranted() { return requestsGranted; }
void SetHeapRequestLimit(std::optional<std::size_t> requests) { requestLimit = requests; }

}  // namespace drelvan
