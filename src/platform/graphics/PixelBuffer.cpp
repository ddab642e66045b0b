#include "platform/graphics/PixelBuffer.h"

#include <array>
#include <cstring>
#include <mutex>

#include <sys/mman.h>

namespace kelmora {

namespace pixelmemory {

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

// Kept blocks of one size, chained through their first bytes. Used: when a
// block of that size was last given or claimed, so the size an earlier
// image used makes way for the one in use now.
struct TKeptSize {
    std::size_t Bytes = 0;
    void* First = nullptr;
    std::size_t Count = 0;
    std::uint64_t Used = 0;
};

constexpr std::size_t KeptSizes = 16;

struct TKept {
    std::mutex Lock;
    std::array<TKeptSize, KeptSizes> Sizes{};
    // One mapped block (a screen), for the next overwrite claim of its size.
    void* Mapped = nullptr;
    std::size_t MappedBytes = 0;
    std::uint64_t MappedUsed = 0;
    std::size_t Total = 0;
    std::uint64_t Clock = 0;

    void* Pop(TKeptSize& size) {
        void* block = size.First;
        std::memcpy(&size.First, block, sizeof(void*));
        Total -= size.Bytes;
        if (--size.Count == 0) size = {};
        return block;
    }
    void Drop(TKeptSize& size) {
        while (size.Count > 0) ::operator delete(Pop(size));
    }
    // The least recently used size other than except, or none.
    TKeptSize* Oldest(const TKeptSize* except) {
        TKeptSize* oldest = nullptr;
        for (TKeptSize& size : Sizes)
            if (&size != except && size.Count > 0 && (oldest == nullptr || size.Used < oldest->Used)) oldest = &size;
        return oldest;
    }
    void DropMapped() {
        if (Mapped == nullptr) return;
        munmap(Mapped, MappedBytes);
        Total -= MappedBytes;
        Mapped = nullptr;
        MappedBytes = 0;
    }
    // Frees the least recently used kept blocks, other than except's, until
    // bytes more fit within the limit; false when they cannot.
    bool MakeRoom(std::size_t bytes, const TKeptSize* except) {
        while (Total + bytes > KeptBytesLimit) {
            TKeptSize* oldest = Oldest(except);
            if (Mapped != nullptr && (oldest == nullptr || MappedUsed < oldest->Used))
                DropMapped();
            else if (oldest != nullptr)
                Drop(*oldest);
            else
                return false;
        }
        return true;
    }
};

TKept& Kept() {
    static TKept* kept = new TKept; // never destroyed: blocks may be freed during exit
    return *kept;
}

// A new block's pages, faulted in by one call rather than one fault per
// page as the pixels are first written. Only advice: older kernels refuse it.
void Prefault(void* block, std::size_t bytes) {
#ifdef MADV_POPULATE_WRITE
    const std::uintptr_t page = 4096;
    const std::uintptr_t from = (reinterpret_cast<std::uintptr_t>(block) + page - 1) & ~(page - 1);
    const std::uintptr_t to = (reinterpret_cast<std::uintptr_t>(block) + bytes) & ~(page - 1);
    if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
#else
    (void)block;
    (void)bytes;
#endif
}

bool Keepable(std::size_t bytes) { return KeepBlocks && bytes >= KeptFromBytes && bytes < MappedBytes; }

// Set while UnsetPixels allocates: its caller writes every byte, so a kept
// mapped block may serve it; a zero-filled claim needs fresh pages.
thread_local bool OverwriteClaim = false;
thread_local int GiveBackScopes = 0;

struct TOverwriteClaim {
    TOverwriteClaim() { OverwriteClaim = true; }
    ~TOverwriteClaim() { OverwriteClaim = false; }
    TOverwriteClaim(const TOverwriteClaim&) = delete;
    TOverwriteClaim& operator=(const TOverwriteClaim&) = delete;
};

void* TakeMapped(std::size_t bytes) {
    if (!KeepBlocks || !OverwriteClaim) return nullptr;
    TKept& kept = Kept();
    std::lock_guard<std::mutex> guard(kept.Lock);
    if (kept.Mapped == nullptr || kept.MappedBytes != bytes) return nullptr;
    void* block = kept.Mapped;
    kept.Total -= bytes;
    kept.Mapped = nullptr;
    kept.MappedBytes = 0;
    return block;
}

} // namespace

void* Map(std::size_t bytes) {
    if (void* kept = TakeMapped(bytes)) return kept;
    void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
    // Only advice: without huge pages the block works the same.
    madvise(block, bytes, MADV_HUGEPAGE);
#endif
    return block;
}

// A freed screen is kept for the next one of its size, as a viewer composes
// each file it opens on a new screen: its pages are then faulted in once.
void Unmap(void* block, std::size_t bytes) noexcept {
    if (KeepBlocks && block != nullptr && bytes <= KeptBytesLimit && GiveBackScopes == 0) {
        TKept& kept = Kept();
        std::lock_guard<std::mutex> guard(kept.Lock);
        kept.DropMapped();
        if (kept.MakeRoom(bytes, nullptr)) {
            kept.Mapped = block;
            kept.MappedBytes = bytes;
            kept.MappedUsed = ++kept.Clock;
            kept.Total += bytes;
            return;
        }
    }
    munmap(block, bytes);
}

void* Claim(std::size_t bytes) {
    if (Keepable(bytes)) {
        TKept& kept = Kept();
        std::lock_guard<std::mutex> guard(kept.Lock);
        for (TKeptSize& size : kept.Sizes) {
            if (size.Bytes != bytes || size.Count == 0) continue;
            size.Used = ++kept.Clock;
            return kept.Pop(size);
        }
    }
    void* block = ::operator new(bytes);
    if (bytes >= KeptFromBytes) Prefault(block, bytes);
    return block;
}

void Give(void* block, std::size_t bytes) noexcept {
    if (block != nullptr && Keepable(bytes) && GiveBackScopes == 0) {
        TKept& kept = Kept();
        std::lock_guard<std::mutex> guard(kept.Lock);
        TKeptSize* slot = nullptr;
        for (TKeptSize& size : kept.Sizes) {
            if (size.Count > 0 && size.Bytes == bytes) {
                slot = &size;
                break;
            }
            if (size.Count == 0 && slot == nullptr) slot = &size;
        }
        if (slot == nullptr) {
            slot = kept.Oldest(nullptr);
            kept.Drop(*slot);
        }
        if (kept.MakeRoom(bytes, slot)) {
            std::memcpy(block, &slot->First, sizeof(void*));
            slot->First = block;
            slot->Bytes = bytes;
            ++slot->Count;
            slot->Used = ++kept.Clock;
            kept.Total += bytes;
            return;
        }
    }
    ::operator delete(block);
}

bool KeepsBlocks() { return KeepBlocks; }

TGiveBackScope::TGiveBackScope() { ++GiveBackScopes; }
TGiveBackScope::~TGiveBackScope() { --GiveBackScopes; }

std::size_t KeptBytes() {
    TKept& kept = Kept();
    std::lock_guard<std::mutex> guard(kept.Lock);
    return kept.Total;
}

void ReleaseKept() noexcept {
    TKept& kept = Kept();
    std::lock_guard<std::mutex> guard(kept.Lock);
    for (TKeptSize& size : kept.Sizes) kept.Drop(size);
    kept.DropMapped();
}

} // namespace pixelmemory

TPixelBuffer UnsetPixels(std::size_t bytes) {
    TPixelBuffer pixels;
    const pixelmemory::TOverwriteClaim overwrite;
    pixels.resize(bytes);
    return pixels;
}

TPixelBuffer ZeroedPixels(std::size_t bytes) {
    TPixelBuffer pixels;
    // From empty, the block is allocated at exactly bytes, so a mapped one is fresh.
    pixels.reserve(bytes);
    const bool fresh = pixels.capacity() * sizeof(std::uint8_t) >= pixelmemory::MappedBytes;
    pixels.resize(bytes);
    if (!fresh && bytes > 0) std::memset(pixels.data(), 0, bytes);
    return pixels;
}

} // namespace kelmora
