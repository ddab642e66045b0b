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

    void* Pop(TKeptSize& Size) {
        void* block = Size.First;
        std::memcpy(&Size.First, block, sizeof(void*));
        Total -= Size.Bytes;
        if (--Size.Count == 0) Size = {};
        return block;
    }
    void Drop(TKeptSize& Size) {
        while (Size.Count > 0) ::operator delete(Pop(Size));
    }
    // The least recently used size other than Except, or none.
    TKeptSize* Oldest(const TKeptSize* Except) {
        TKeptSize* oldest = nullptr;
        for (TKeptSize& size : Sizes)
            if (&size != Except && size.Count > 0 && (oldest == nullptr || size.Used < oldest->Used)) oldest = &size;
        return oldest;
    }
    void DropMapped() {
        if (Mapped == nullptr) return;
        munmap(Mapped, MappedBytes);
        Total -= MappedBytes;
        Mapped = nullptr;
        MappedBytes = 0;
    }
    // Frees the least recently used kept blocks, other than Except's, until
    // Bytes more fit within the limit; false when they cannot.
    bool MakeRoom(std::size_t Bytes, const TKeptSize* Except) {
        while (Total + Bytes > KeptBytesLimit) {
            TKeptSize* oldest = Oldest(Except);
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
void Prefault(void* Block, std::size_t Bytes) {
#ifdef MADV_POPULATE_WRITE
    const std::uintptr_t page = 4096;
    const std::uintptr_t from = (reinterpret_cast<std::uintptr_t>(Block) + page - 1) & ~(page - 1);
    const std::uintptr_t to = (reinterpret_cast<std::uintptr_t>(Block) + Bytes) & ~(page - 1);
    if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
#else
    (void)Block;
    (void)Bytes;
#endif
}

bool Keepable(std::size_t Bytes) { return KeepBlocks && Bytes >= KeptFromBytes && Bytes < kMappedBytes; }

// Set while UnsetPixels allocates: its caller writes every byte, so a kept
// mapped block may serve it; a zero-filled claim needs fresh pages.
thread_local bool OverwriteClaim = false;

struct TOverwriteClaim {
    TOverwriteClaim() { OverwriteClaim = true; }
    ~TOverwriteClaim() { OverwriteClaim = false; }
    TOverwriteClaim(const TOverwriteClaim&) = delete;
    TOverwriteClaim& operator=(const TOverwriteClaim&) = delete;
};

void* TakeMapped(std::size_t Bytes) {
    if (!KeepBlocks || !OverwriteClaim) return nullptr;
    TKept& kept = Kept();
    std::lock_guard<std::mutex> guard(kept.Lock);
    if (kept.Mapped == nullptr || kept.MappedBytes != Bytes) return nullptr;
    void* block = kept.Mapped;
    kept.Total -= Bytes;
    kept.Mapped = nullptr;
    kept.MappedBytes = 0;
    return block;
}

} // namespace

void* Map(std::size_t Bytes) {
    if (void* kept = TakeMapped(Bytes)) return kept;
    void* block = mmap(nullptr, Bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
    // Only advice: without huge pages the block works the same.
    madvise(block, Bytes, MADV_HUGEPAGE);
#endif
    return block;
}

// A freed screen is kept for the next one of its size, as a viewer composes
// each file it opens on a new screen: its pages are then faulted in once.
void Unmap(void* Block, std::size_t Bytes) noexcept {
    if (KeepBlocks && Block != nullptr && Bytes <= KeptBytesLimit) {
        TKept& kept = Kept();
        std::lock_guard<std::mutex> guard(kept.Lock);
        kept.DropMapped();
        if (kept.MakeRoom(Bytes, nullptr)) {
            kept.Mapped = Block;
            kept.MappedBytes = Bytes;
            kept.MappedUsed = ++kept.Clock;
            kept.Total += Bytes;
            return;
        }
    }
    munmap(Block, Bytes);
}

void* Claim(std::size_t Bytes) {
    if (Keepable(Bytes)) {
        TKept& kept = Kept();
        std::lock_guard<std::mutex> guard(kept.Lock);
        for (TKeptSize& size : kept.Sizes) {
            if (size.Bytes != Bytes || size.Count == 0) continue;
            size.Used = ++kept.Clock;
            return kept.Pop(size);
        }
    }
    void* block = ::operator new(Bytes);
    if (Bytes >= KeptFromBytes) Prefault(block, Bytes);
    return block;
}

void Give(void* Block, std::size_t Bytes) noexcept {
    if (Block != nullptr && Keepable(Bytes)) {
        TKept& kept = Kept();
        std::lock_guard<std::mutex> guard(kept.Lock);
        TKeptSize* slot = nullptr;
        for (TKeptSize& size : kept.Sizes) {
            if (size.Count > 0 && size.Bytes == Bytes) {
                slot = &size;
                break;
            }
            if (size.Count == 0 && slot == nullptr) slot = &size;
        }
        if (slot == nullptr) {
            slot = kept.Oldest(nullptr);
            kept.Drop(*slot);
        }
        if (kept.MakeRoom(Bytes, slot)) {
            std::memcpy(Block, &slot->First, sizeof(void*));
            slot->First = Block;
            slot->Bytes = Bytes;
            ++slot->Count;
            slot->Used = ++kept.Clock;
            kept.Total += Bytes;
            return;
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
    for (TKeptSize& size : kept.Sizes) kept.Drop(size);
    kept.DropMapped();
}

} // namespace pixelmemory

TPixelBuffer UnsetPixels(std::size_t Bytes) {
    TPixelBuffer pixels;
    const pixelmemory::TOverwriteClaim overwrite;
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
