#pragma once
// System objects reached through handles, as the clipboard passes them:
// movable memory blocks, bitmaps and palettes. A handle names its kind, so a
// bitmap handle given where a memory block is expected is simply not found;
// a stale or made-up handle is not found either. Every call is thread-safe.
//
// Ownership: whoever created an object owns it until it is handed to the
// clipboard (SetClipboardData); from then on the clipboard frees it, and
// GlobalFree or DeleteObject refuse it.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Types.h"

namespace kelmora {

// THandle and HPALETTE are in Types.h.
using HGLOBAL = THandle;
using HBITMAP = THandle;
static_assert(sizeof(THandle) >= 8, "handles carry their kind in the upper bits");

// Allocation flags. Every block is movable: it has no address until locked.
inline constexpr unsigned GMEM_MOVEABLE = 0x0002;
inline constexpr unsigned GMEM_ZEROINIT = 0x0040;

// Bytes that all live memory blocks may hold together (1 GiB unless set): a
// block beyond it is not allocated, like a block the system has no room for.
std::int64_t GlobalMemoryLimit();
void SetGlobalMemoryLimit(std::int64_t bytes);
// What the live blocks hold now.
std::int64_t GlobalMemoryInUse();

// A new block of bytes (zero-filled); 0 when it cannot be allocated (no room
// left under the limit, or none in the process). Never raises.
HGLOBAL GlobalAlloc(unsigned flags, std::size_t bytes);
// The block's bytes, valid until the matching GlobalUnlock; locks nest.
// nullptr for a handle that is not a live block.
void* GlobalLock(HGLOBAL block);
// True while the block stays locked by an outer lock.
bool GlobalUnlock(HGLOBAL block);
// 0 for a handle that is not a live block.
std::size_t GlobalSize(HGLOBAL block);
// 0 when freed; the handle itself when it cannot be (not a live block, still
// locked, or owned by the clipboard).
HGLOBAL GlobalFree(HGLOBAL block);

// A bitmap object holding bitmap.
HBITMAP CreateBitmapHandle(std::unique_ptr<TBitmap> bitmap);
// The bitmap behind a handle, valid until the handle is deleted; nullptr for
// a handle that is not a live bitmap.
TBitmap* BitmapFromHandle(HBITMAP bitmap);

// A palette object holding colors (at most 256 entries are kept).
HPALETTE CreatePalette(const std::vector<TRGBQuad>& colors);
// The palette's colours; none for a handle that is not a live palette (such
// as the palette numbers TBitmap::GetPalette hands out, which name no object).
std::optional<std::vector<TRGBQuad>> GetPaletteEntries(HPALETTE palette);

// Deletes a bitmap or palette; false when it cannot (not one of them, or
// owned by the clipboard).
bool DeleteObject(THandle object);

// For the clipboard: marks a live object of kind that nobody handed it yet as
// owned by it (false otherwise), and frees one that it owns.
enum class THandleKind { hkBlock = 1, hkBitmap = 2, hkPalette = 3 };
bool TakeHandleIntoClipboard(THandle object, THandleKind kind);
void FreeClipboardHandle(THandle object);

} // namespace kelmora
