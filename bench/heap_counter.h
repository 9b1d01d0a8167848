#pragma once
// Counts the bytes held by live heap blocks and their peak, for the benchmarks' memory figures.
// Replaces the global operator new and delete: include it in exactly one source of an executable.
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<long long> gHeapNow{0};
std::atomic<long long> gHeapPeak{0};
// Off while a benchmark times what it counted before: counting costs two atomic updates and a
// size look-up a block, which a call making millions of blocks would otherwise be charged.
std::atomic<bool> gHeapCounting{true};

void* CountedAlloc(std::size_t size) {
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    if (!gHeapCounting.load(std::memory_order_relaxed)) {
        return p;
    }
    long long now = gHeapNow += static_cast<long long>(malloc_usable_size(p));
    long long peak = gHeapPeak.load(std::memory_order_relaxed);
    while (now > peak && !gHeapPeak.compare_exchange_weak(peak, now)) {
    }
    return p;
}

void CountedFree(void* p) {
    if (p != nullptr) {
        if (gHeapCounting.load(std::memory_order_relaxed)) {
            gHeapNow -= static_cast<long long>(malloc_usable_size(p));
        }
        std::free(p);
    }
}
}  // namespace

void* operator new(std::size_t size) {
    return CountedAlloc(size);
}
void* operator new[](std::size_t size) {
    return CountedAlloc(size);
}
void operator delete(void* p) noexcept {
    CountedFree(p);
}
void operator delete[](void* p) noexcept {
    CountedFree(p);
}
void operator delete(void* p, std::size_t) noexcept {
    CountedFree(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    CountedFree(p);
}
