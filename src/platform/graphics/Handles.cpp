// One table of handle objects for the process, under one lock.
#include "platform/graphics/Handles.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <new>
#include <variant>

namespace kelmora {

namespace {

using Kind = THandleKind;

// The kind sits above the serial number, so a handle of one kind never
// matches an object of another, nor a TBitmap palette number (small serials).
constexpr int KindShift = 48;
// The low 48 bits. The first block made gets kind 1 and serial 1, so its handle is
// 0x0001000000000001.
constexpr THandle SerialMask = (THandle(1) << KindShift) - 1;

// A plain number below 2^48 yields kind 0, which no THandleKind uses, so it matches no object.
Kind KindOf(THandle h) { return Kind(h >> KindShift); }
THandle KindBits(Kind k) { return THandle(k) << KindShift; }

// Bytes keeps its size from creation on, which keeps a locked address steady. Locks counts the
// GlobalLock calls not yet undone.
struct Block {
    std::vector<std::uint8_t> Bytes;
    int Locks = 0;
};

// The alternative held in Value must agree with the kind bits of its handle, because callers use
// std::get straight after Find. OwnedByClipboard is never reset once set; it ends with the object.
struct Object {
    std::variant<Block, std::unique_ptr<TBitmap>, std::vector<TRGBQuad>> Value;
    bool OwnedByClipboard = false;
};

// The methods do not take Lock themselves; the caller must hold it. The mutex is not recursive, so
// a function holding it must not call another public function of this unit.
struct Table {
    std::mutex Lock;
    std::map<THandle, Object> Objects;
    THandle NextSerial = 1;
    std::int64_t Limit = std::int64_t(1) << 30;
    // Sum of the block sizes only; bitmaps and palettes are not counted.
    std::int64_t InUse = 0;

    // The kind must fit the value in o. Serials only rise, so the handle of an erased object is
    // not given out again until 48 bits wrap, and a stale handle finds nothing.
    THandle Add(Kind k, Object o) {
        const THandle h = KindBits(k) | (NextSerial++ & SerialMask);
        Objects.emplace(h, std::move(o));
        return h;
    }
    // The pointer refers to a map node, which stays put while other objects come and go, but it
    // ends with Erase. Use it only while the lock is held.
    Object* Find(THandle h, Kind k) {
        if (h == 0 || KindOf(h) != k) return nullptr;
        auto it = Objects.find(h);
        return it == Objects.end() ? nullptr : &it->second;
    }
    Object* FindAny(THandle h) {
        auto it = Objects.find(h);
        return it == Objects.end() ? nullptr : &it->second;
    }
    // Checks neither locks nor ownership; callers decide that first. The block's size has to be
    // read before the node goes, or InUse would keep counting it.
    void Erase(THandle h) {
        auto it = Objects.find(h);
        if (it == Objects.end()) return;
        if (auto* b = std::get_if<Block>(&it->second.Value)) InUse -= std::int64_t(b->Bytes.size());
        Objects.erase(it);
    }
};

Table& Handles() {
    // Built on the first call, with initialization that is thread-safe by the language rules.
    static Table table;
    return table;
}

} // namespace

std::int64_t GlobalMemoryLimit() {
    auto& t = Handles();
    std::lock_guard<std::mutex> guard(t.Lock);
    return t.Limit;
}

void SetGlobalMemoryLimit(std::int64_t bytes) {
    auto& t = Handles();
    std::lock_guard<std::mutex> guard(t.Lock);
    t.Limit = bytes < 0 ? 0 : bytes;
}

std::int64_t GlobalMemoryInUse() {
    auto& t = Handles();
    std::lock_guard<std::mutex> guard(t.Lock);
    return t.InUse;
}

HGLOBAL GlobalAlloc(unsigned, std::size_t bytes) {
    auto& t = Handles();
    std::lock_guard<std::mutex> guard(t.Lock);
    if (bytes > std::size_t(t.Limit - t.InUse)) return 0;
    try {
        Object o{Block{std::vector<std::uint8_t>(bytes, 0), 0}};
        const HGLOBAL h = t.Add(Kind::hkBlock, std::move(o));
        // Counted only after Add has succeeded, so running out of memory on the way leaves InUse
        // as it was.
        t.InUse += std::int64_t(bytes);
        return h;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

void* GlobalLock(HGLOBAL handle) {
    auto& t = Handles();
    std::lock_guard<std::mutex> guard(t.Lock);
    Object* o = t.Find(handle, Kind::hkBlock);
    if (o == nullptr) return nullptr;
    auto& b = std::get<Block>(o->Value);
    // The count is what makes GlobalFree refuse the block while its address is in use.
    ++b.Locks;
    // A zero-byte block still has an address to give, though none to write.
    static std::uint8_t noBytes;
    return b.Bytes.empty() ? static_cast<void*>(&noBytes) : b.Bytes.data();
}

bool GlobalUnlock(HGLOBAL handle) {
    auto& t = Handles();
    std::lock_guard<std::mutex> guard(t.Lock);
    Object* o = t.Find(handle, Kind::hkBlock);
    if (o == nullptr) return false;
    auto& b = std::get<Block>(o->Value);
    // Stops at 0, so a surplus unlock does no harm to later counts. After two locks, the first
    // unlock goes from 2 to 1 and returns true, the second reaches 0 and returns false.
    if (b.Locks > 0) --b.Locks;
    return b.Locks > 0;
}

std::size_t GlobalSize(HGLOBAL handle) {
    auto& t = Handles();
    std::lock_guard<std::mutex> guard(t.Lock);
    Object* o = t.Find(handle, Kind::hkBlock);
    // A live block of zero bytes also gives 0, so the result alone does not tell it from an
    // unknown handle.
    return o == nullptr ? 0 : std::get<Block>(o->Value).Bytes.size();
}

HGLOBAL GlobalFree(HGLOBAL handle) {
    auto& t = Handles();
    std::lock_guard<std::mutex> guard(t.Lock);
    Object* o = t.Find(handle, Kind::hkBlock);
    // Freeing a locked block would leave its holder a dangling address.
    if (o == nullptr || o->OwnedByClipboard || std::get<Block>(o->Value).Locks > 0) return handle;
    t.Erase(handle);
    return 0;
}

HBITMAP CreateBitmapHandle(std::unique_ptr<TBitmap> bitmap) {
    if (!bitmap) return 0;
    auto& t = Handles();
    std::lock_guard<std::mutex> guard(t.Lock);
    return t.Add(Kind::hkBitmap, Object{std::move(bitmap)});
}

// The lock covers the lookup only. The table keeps ownership, and the caller must make sure that
// nobody deletes the handle while the pointer is in use.
TBitmap* BitmapFromHandle(HBITMAP handle) {
    auto& t = Handles();
    std::lock_guard<std::mutex> guard(t.Lock);
    Object* o = t.Find(handle, Kind::hkBitmap);
    return o == nullptr ? nullptr : std::get<std::unique_ptr<TBitmap>>(o->Value).get();
}

HPALETTE CreatePalette(const std::vector<TRGBQuad>& colors) {
    // Copied before the lock is taken, to hold it briefly. Of 300 colours the first 256 are kept.
    std::vector<TRGBQuad> entries(colors.begin(),
                                  colors.begin() + std::ptrdiff_t(std::min<std::size_t>(colors.size(), 256)));
    auto& t = Handles();
    std::lock_guard<std::mutex> guard(t.Lock);
    return t.Add(Kind::hkPalette, Object{std::move(entries)});
}

std::optional<std::vector<TRGBQuad>> GetPaletteEntries(HPALETTE palette) {
    auto& t = Handles();
    std::lock_guard<std::mutex> guard(t.Lock);
    Object* o = t.Find(palette, Kind::hkPalette);
    if (o == nullptr) return std::nullopt;
    // A copy, so it outlives the palette object.
    return std::get<std::vector<TRGBQuad>>(o->Value);
}

bool DeleteObject(THandle handle) {
    auto& t = Handles();
    std::lock_guard<std::mutex> guard(t.Lock);
    Object* o = t.Find(handle, Kind::hkBitmap);
    // Only these two kinds are tried, so a memory block's handle returns false here and has to go
    // through GlobalFree.
    if (o == nullptr) o = t.Find(handle, Kind::hkPalette);
    if (o == nullptr || o->OwnedByClipboard) return false;
    t.Erase(handle);
    return true;
}

bool TakeHandleIntoClipboard(THandle handle, THandleKind kind) {
    auto& t = Handles();
    std::lock_guard<std::mutex> guard(t.Lock);
    Object* o = t.Find(handle, kind);
    // Refusing a second hand-over keeps one object from being owned, and later freed, twice.
    if (o == nullptr || o->OwnedByClipboard) return false;
    o->OwnedByClipboard = true;
    return true;
}

void FreeClipboardHandle(THandle handle) {
    auto& t = Handles();
    std::lock_guard<std::mutex> guard(t.Lock);
    // The caller gives no kind, so the search goes by handle alone. The ownership test then leaves
    // objects that still belong to their creator untouched.
    Object* o = t.FindAny(handle);
    if (o != nullptr && o->OwnedByClipboard) t.Erase(handle);
}

} // namespace kelmora
