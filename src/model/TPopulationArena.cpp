#include "model/TPopulationArena.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <sys/mman.h>

namespace quorvel {

namespace {
constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kMaxBlock = std::size_t{256} << 20;
// Blocks below this come from the heap: huge pages would only cost the
// zeroing of memory never used.
constexpr std::size_t kMapFrom = std::size_t{4} << 20;
constexpr std::align_val_t kHeapAlignment{64};
} // namespace

TPopulationArena::~TPopulationArena()
{
    for (const TBlock& block : blocks_) {
        if (block.mapped)
            ::munmap(block.base, block.size);
        else
            ::operator delete(block.base, kHeapAlignment);
    }
}

void TPopulationArena::Reserve(std::size_t bytes)
{
    if (blocks_.empty() && bytes > 0)
        nextBlockSize_ = (bytes + 63) & ~std::size_t{63};
}

void TPopulationArena::AddBlock(std::size_t size)
{
    blocks_.reserve(blocks_.size() + 1);
    if (size < kMapFrom) {
        void* base = ::operator new(size, kHeapAlignment);
        blocks_.push_back({base, size, false});
        next_ = static_cast<char*>(base);
        end_ = next_ + size;
        return;
    }
    // Map one huge page more than needed to align the block to one.
    const std::size_t mapped = size + kHugePage;
    void* base = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED)
        throw std::bad_alloc();
    blocks_.push_back({base, mapped, true});
    const auto aligned = (reinterpret_cast<std::uintptr_t>(base) + kHugePage - 1) & ~(kHugePage - 1);
    next_ = reinterpret_cast<char*>(aligned);
    end_ = next_ + size;
#ifdef MADV_HUGEPAGE
    ::madvise(next_, size, MADV_HUGEPAGE); // advice only: without huge pages it still works
#endif
}

void* TPopulationArena::Allocate(std::size_t bytes, std::size_t alignment)
{
    auto at = reinterpret_cast<std::uintptr_t>(next_);
    at = (at + alignment - 1) & ~(std::uintptr_t{alignment} - 1);
    if (next_ == nullptr || at + bytes > reinterpret_cast<std::uintptr_t>(end_)) {
        // Blocks grow geometrically, so a model of any size needs few of them
        // and the unused tail of the last one stays small relative to it.
        std::size_t size = nextBlockSize_;
        // Every block starts 64-byte aligned.
        const std::size_t padding = alignment > 64 ? alignment : 0;
        while (size < bytes + padding)
            size *= 2;
        nextBlockSize_ = std::min(std::max(size, kMapFrom) * 2, kMaxBlock);
        AddBlock(size);
        at = reinterpret_cast<std::uintptr_t>(next_);
        at = (at + alignment - 1) & ~(std::uintptr_t{alignment} - 1);
    }
    next_ = reinterpret_cast<char*>(at + bytes);
    return reinterpret_cast<void*>(at);
}

} // namespace quorvel
