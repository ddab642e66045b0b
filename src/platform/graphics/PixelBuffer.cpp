#include "platform/graphics/PixelBuffer.h"

#include <cstring>

#include <sys/mman.h>

namespace kelmora {

namespace pixelmemory {

void* Map(std::size_t bytes) {
    void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
    // Only advice: without huge pages the block works the same.
    madvise(block, bytes, MADV_HUGEPAGE);
#endif
    return block;
}

void Unmap(void* block, std::size_t bytes) { munmap(block, bytes); }

} // namespace pixelmemory

TPixelBuffer UnsetPixels(std::size_t bytes) {
    TPixelBuffer pixels;
    pixels.resize(bytes);
    return pixels;
}

TPixelBuffer ZeroedPixels(std::size_t bytes) {
    TPixelBuffer pixels;
    // From empty, the block is allocated at exactly Bytes, so a mapped one is fresh.
    pixels.reserve(bytes);
    const bool fresh = pixels.capacity() * sizeof(std::uint8_t) >= pixelmemory::MappedBytes;
    pixels.resize(bytes);
    if (!fresh && bytes > 0) std::memset(pixels.data(), 0, bytes);
    return pixels;
}

} // namespace kelmora
