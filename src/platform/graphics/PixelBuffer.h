#pragma once
// The storage of bitmap pixels. Large blocks come straight from the system as
// fresh zero pages, marked for huge pages: a new picture then costs neither a
// zeroing pass nor a page fault per 4 KiB, which for a screen of 4096 x 4096
// was most of the time of composing it. Elements are left as the allocation
// gives them (not value-initialised): use ZeroedPixels for a zero-filled area.
// Mid-sized blocks (a frame of an animation) are kept when freed, up to a
// bound, and handed to the next claim of the same size: an animation's frames
// mostly share one size, and a block the process already touched costs no
// page faults, where a fresh one faults every 4 KiB. One freed large block
// (a screen) is kept too, within the same bound, but only for a claim whose
// caller overwrites it (UnsetPixels): a zero-filled one still gets fresh pages.
#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

namespace kelmora {

namespace pixelmemory {
// Blocks of at least this many bytes are mapped on their own. The C library
// maps blocks this large itself, afresh each time; smaller ones it reuses
// from its heap once one was freed, which is quicker than new zero pages.
inline constexpr std::size_t MappedBytes = std::size_t(32) << 20;
// Zero-filled, or the kept large block of that size inside UnsetPixels;
// throws std::bad_alloc.
void* Map(std::size_t bytes);
void Unmap(void* block, std::size_t bytes) noexcept; // may keep the block
// Blocks from this size up to MappedBytes are kept for reuse when freed.
inline constexpr std::size_t KeptFromBytes = std::size_t(64) << 10;
// The most bytes of freed blocks kept at once.
inline constexpr std::size_t KeptBytesLimit = std::size_t(64) << 20;
void* Claim(std::size_t bytes); // contents as the last owner left them; throws std::bad_alloc
void Give(void* block, std::size_t bytes) noexcept;
// False under AddressSanitizer, which must see every block freed.
bool KeepsBlocks();
// Bytes of freed blocks kept now.
std::size_t KeptBytes();
// Returns every kept block to the C library.
void ReleaseKept() noexcept;
// While one lives on this thread, freed blocks go straight back instead of
// being kept: for pixels given up for good (an image that closes, a picture
// only held), which no claim of their size may ever come for.
class TGiveBackScope {
public:
    TGiveBackScope();
    ~TGiveBackScope();
    TGiveBackScope(const TGiveBackScope&) = delete;
    TGiveBackScope& operator=(const TGiveBackScope&) = delete;
};
} // namespace pixelmemory

template <class T>
struct TPixelAllocator {
    using value_type = T;
    TPixelAllocator() = default;
    template <class U>
    TPixelAllocator(const TPixelAllocator<U>&) noexcept {}

    T* allocate(std::size_t n) {
        if (n > std::size_t(-1) / sizeof(T)) throw std::bad_alloc();
        const std::size_t bytes = n * sizeof(T);
        if (bytes >= pixelmemory::MappedBytes) return static_cast<T*>(pixelmemory::Map(bytes));
        return static_cast<T*>(pixelmemory::Claim(bytes));
    }
    void deallocate(T* p, std::size_t n) noexcept {
        const std::size_t bytes = n * sizeof(T);
        if (bytes >= pixelmemory::MappedBytes)
            pixelmemory::Unmap(p, bytes);
        else
            pixelmemory::Give(p, bytes);
    }
    // Default-initialisation: resize and the size constructor leave the bytes alone.
    template <class U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... a) {
        ::new (static_cast<void*>(p)) U(static_cast<Args&&>(a)...);
    }
    friend bool operator==(const TPixelAllocator&, const TPixelAllocator&) { return true; }
};

using TPixelBuffer = std::vector<std::uint8_t, TPixelAllocator<std::uint8_t>>;

// bytes zero bytes; mapped blocks are zero already and are not written.
TPixelBuffer ZeroedPixels(std::size_t bytes);
// bytes bytes whose contents the caller overwrites before reading.
TPixelBuffer UnsetPixels(std::size_t bytes);

} // namespace kelmora
