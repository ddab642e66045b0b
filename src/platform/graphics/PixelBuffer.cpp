#include "platform/graphics/PixelBuffer.h"

#include <cstring>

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
