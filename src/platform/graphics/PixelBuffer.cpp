#include "platform/graphics/PixelBuffer.h"

#include <array>
#include <cstring>
#include <mutex>

#include <sys/mman.h>

namespace kelmora {

namespace pixelmemory {

void* Map(std::size_t Bytes) {
    void* block = mmap(nullptr, Bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
    // Only advice: without huge pages the block works the same.
    madvise(block, Bytes, MADV_HUGEPAGE);
#endif
    return block;
}

void Unmap(void* Block, std::size_t Bytes) { munmap(Block, Bytes); }

namespace {

// Under AddressSanitizer every block goes back at once, so a use after free
// is still caught.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool KeepBlocks = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool KeepBlocks = false;
#else
constexpr bool KeepBlocks = true;
#endif
#else
constexpr bool KeepBlocks = true;
#endif

// Kept blocks of one size, chained through their first bytes.
struct TKeptSize {
    std::size_t Bytes = 0;
    void* First = nullptr;
};

constexpr std::size_t KeptSizes = 16;

struct TKept {
    std::mutex Lock;
    std::array<TKeptSize, KeptSizes> Sizes{};
    std::size_t Total = 0;
};

TKept& Kept() {
    static TKept* kept = new TKept; // never destroyed: blocks may be freed during exit
    return *kept;
}

bool Keepable(std::size_t Bytes) { return KeepBlocks && Bytes >= KeptFromBytes && Bytes < kMappedBytes; }

} // namespace

void* Claim(std::size_t Bytes) {
    if (Keepable(Bytes)) {
        TKept& kept = Kept();
        std::lock_guard<std::mutex> guard(kept.Lock);
        for (TKeptSize& size : kept.Sizes) {
            if (size.Bytes != Bytes || size.First == nullptr) continue;
            void* block = size.First;
            std::memcpy(&size.First, block, sizeof(void*));
            if (size.First == nullptr) size.Bytes = 0;
            kept.Total -= Bytes;
            return block;
        }
    }
    return ::operator new(Bytes);
}

void Give(void* Block, std::size_t Bytes) noexcept {
    if (Block != nullptr && Keepable(Bytes)) {
        TKept& kept = Kept();
        std::lock_guard<std::mutex> guard(kept.Lock);
        if (kept.Total + Bytes <= KeptBytesLimit) {
            TKeptSize* slot = nullptr;
            for (TKeptSize& size : kept.Sizes) {
                if (size.Bytes == Bytes) {
                    slot = &size;
                    break;
                }
                if (size.First == nullptr && slot == nullptr) slot = &size;
            }
            if (slot != nullptr) {
                std::memcpy(Block, &slot->First, sizeof(void*));
                slot->First = Block;
                slot->Bytes = Bytes;
                kept.Total += Bytes;
                return;
            }
        }
    }
    ::operator delete(Block);
}

bool KeepsBlocks() { return KeepBlocks; }

std::size_t KeptBytes() {
    TKept& kept = Kept();
    std::lock_guard<std::mutex> guard(kept.Lock);
    return kept.Total;
}

void ReleaseKept() noexcept {
    TKept& kept = Kept();
    std::lock_guard<std::mutex> guard(kept.Lock);
    for (TKeptSize& size : kept.Sizes) {
        while (size.First != nullptr) {
            void* block = size.First;
            std::memcpy(&size.First, block, sizeof(void*));
            ::operator delete(block);
        }
        size.Bytes = 0;
    }
    kept.Total = 0;
}

} // namespace pixelmemory

TPixelBuffer UnsetPixels(std::size_t Bytes) {
    TPixelBuffer pixels;
    pixels.resize(Bytes);
    return pixels;
}

TPixelBuffer ZeroedPixels(std::size_t Bytes) {
    TPixelBuffer pixels;
    // From empty, the block is allocated at exactly Bytes, so a mapped one is fresh.
    pixels.reserve(Bytes);
    const bool fresh = pixels.capacity() * sizeof(std::uint8_t) >= pixelmemory::kMappedBytes;
    pixels.resize(Bytes);
    if (!fresh && Bytes > 0) std::memset(pixels.data(), 0, Bytes);
    return pixels;
}

} // namespace kelmora
