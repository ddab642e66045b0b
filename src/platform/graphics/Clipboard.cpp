// The clipboard's session state and the in-memory back end.
#include "platform/graphics/Clipboard.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "platform/core/Strings.h"

namespace kelmora {

namespace {

struct Entry {
    TClipboardFormat Format;
    THandle Handle;
};

// State shared by all the clipboard functions, to be touched only with Lock held. The helpers
// below take no lock themselves: std::mutex is not recursive, so locking again from within would
// hang or worse.
struct Session {
    std::mutex Lock;
    TMemoryClipboard OwnBackEnd;
    IClipboardBackEnd* BackEnd = nullptr;
    bool Open = false;
    // Emptied since opened: Entries are the new content; else they are what
    // was fetched from the back end so far.
    bool Emptied = false;
    std::vector<Entry> Entries;

    IClipboardBackEnd& Back() { return BackEnd ? *BackEnd : OwnBackEnd; }
    void RequireOpen() const {
        if (!Open) throw EInvalidOperation(strings::SClipboardNotOpen);
    }
    // The pointer goes into Entries and is good only until the next push_back or FreeEntries.
    Entry* Find(TClipboardFormat format) {
        auto it = std::find_if(Entries.begin(), Entries.end(), [&](const Entry& e) { return e.Format == format; });
        return it == Entries.end() ? nullptr : &*it;
    }
    void FreeEntries() {
        for (const Entry& e : Entries) FreeClipboardHandle(e.Handle);
        Entries.clear();
    }
};

Session& Clip() {
    static Session session;
    return session;
}

bool IsRegistered(TClipboardFormat format) { return format >= FirstRegisteredClipboardFormat; }

// No value means the clipboard cannot carry the format. A number in the registered range still
// needs a name, as the back end knows blocks by name and not by number.
std::optional<THandleKind> KindForFormat(TClipboardFormat format) {
    if (format == CF_BITMAP) return THandleKind::hkBitmap;
    if (format == CF_PALETTE) return THandleKind::hkPalette;
    if (IsRegistered(format) && !GetClipboardFormatName(format).empty()) return THandleKind::hkBlock;
    return std::nullopt;
}

std::vector<std::uint8_t> BlockBytes(HGLOBAL block) {
    const std::size_t size = GlobalSize(block);
    std::vector<std::uint8_t> bytes(size);
    if (const void* p = GlobalLock(block)) {
        if (size > 0) std::memcpy(bytes.data(), p, size);
        GlobalUnlock(block);
    }
    return bytes;
}

HGLOBAL NewBlock(const std::vector<std::uint8_t>& bytes) {
    const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
    if (block == 0) return 0;
    if (void* p = GlobalLock(block)) {
        if (!bytes.empty()) std::memcpy(p, bytes.data(), bytes.size());
        GlobalUnlock(block);
    }
    return block;
}

// Copies everything out of the handles, so the result stays usable after CloseClipboard has freed
// them. An entry whose bitmap handle no longer resolves is left out.
TClipboardContent ContentOf(const std::vector<Entry>& entries) {
    TClipboardContent content;
    for (const Entry& e : entries) {
        if (e.Format == CF_BITMAP) {
            if (TBitmap* bitmap = BitmapFromHandle(e.Handle)) {
                content.Bitmap = std::make_unique<TBitmap>();
                content.Bitmap->Assign(bitmap);
            }
        } else if (e.Format == CF_PALETTE) {
            content.Palette = GetPaletteEntries(e.Handle).value_or(std::vector<TRGBQuad>{});
        } else {
            content.Blocks.push_back({GetClipboardFormatName(e.Format), BlockBytes(e.Handle)});
        }
    }
    return content;
}

// The back end's data under format as a new handle, 0 when none.
THandle Fetch(IClipboardBackEnd& back, TClipboardFormat format) {
    if (format == CF_BITMAP) {
        auto bitmap = back.ReadBitmap();
        return bitmap ? CreateBitmapHandle(std::move(bitmap)) : 0;
    }
    if (format == CF_PALETTE) {
        auto palette = back.ReadPalette();
        return palette.empty() ? 0 : CreatePalette(palette);
    }
    // Must precede the read: a format without a kind has no name to ask the back end for, and
    // GetClipboardData relies on a non-zero result meaning that KindForFormat has a value.
    if (!KindForFormat(format)) return 0;
    auto bytes = back.ReadBlock(GetClipboardFormatName(format));
    return bytes ? NewBlock(*bytes) : 0;
}

// The order matters, as EnumClipboardFormats passes it on: the order of setting after an
// EmptyClipboard, else registered blocks first, then bitmap, then palette. Block names become
// format numbers by registering them here.
std::vector<TClipboardFormat> OfferedFormats(Session& s) {
    std::vector<TClipboardFormat> formats;
    if (s.Emptied) {
        for (const Entry& e : s.Entries) formats.push_back(e.Format);
        return formats;
    }
    IClipboardBackEnd& back = s.Back();
    for (const std::string& name : back.BlockFormats()) formats.push_back(RegisterClipboardFormat(name));
    if (back.HasBitmap()) formats.push_back(CF_BITMAP);
    if (back.HasPalette()) formats.push_back(CF_PALETTE);
    return formats;
}

} // namespace

// The copy is completed before Content is replaced, so a failure while copying leaves the earlier
// content and PublishCount as they were.
void TMemoryClipboard::Publish(const TClipboardContent& newContent) {
    TClipboardContent copy;
    copy.Blocks = newContent.Blocks;
    copy.Palette = newContent.Palette;
    if (newContent.Bitmap) {
        copy.Bitmap = std::make_unique<TBitmap>();
        copy.Bitmap->Assign(newContent.Bitmap.get());
    }
    Content = std::move(copy);
    ++PublishCount;
}

std::vector<std::string> TMemoryClipboard::BlockFormats() {
    std::vector<std::string> names;
    for (const auto& b : Content.Blocks) names.push_back(b.FormatName);
    return names;
}

std::optional<std::vector<std::uint8_t>> TMemoryClipboard::ReadBlock(const std::string& name) {
    // Names are compared by the number they register under, so two spellings match just when the
    // format registry treats them as one.
    for (const auto& b : Content.Blocks)
        if (RegisterClipboardFormat(b.FormatName) == RegisterClipboardFormat(name)) return b.Bytes;
    return std::nullopt;
}

std::unique_ptr<TBitmap> TMemoryClipboard::ReadBitmap() {
    if (!Content.Bitmap) return nullptr;
    auto copy = std::make_unique<TBitmap>();
    copy->Assign(Content.Bitmap.get());
    return copy;
}

// The back end stays the caller's and must live as long as it is set; null goes back to the
// in-memory one.
void SetClipboardBackEnd(IClipboardBackEnd* backEnd) {
    Session& s = Clip();
    std::lock_guard<std::mutex> guard(s.Lock);
    s.BackEnd = backEnd;
}

IClipboardBackEnd& GetClipboardBackEnd() {
    Session& s = Clip();
    std::lock_guard<std::mutex> guard(s.Lock);
    return s.Back();
}

// Does not nest: a second call answers false. TClipboard counts nested opens on top of this.
bool OpenClipboard() {
    Session& s = Clip();
    std::lock_guard<std::mutex> guard(s.Lock);
    if (s.Open) return false;
    s.Open = true;
    s.Emptied = false;
    return true;
}

// New content reaches the back end only here, and only after an EmptyClipboard; a session that
// merely read publishes nothing. Publish runs with Lock held, so a back end must not call these
// clipboard functions from it.
bool CloseClipboard() {
    Session& s = Clip();
    std::lock_guard<std::mutex> guard(s.Lock);
    if (!s.Open) return false;
    const bool publish = s.Emptied;
    // Cleared before publishing, so that a failing Publish still leaves the clipboard closed and
    // ready to be opened again.
    s.Open = false;
    s.Emptied = false;
    try {
        if (publish) s.Back().Publish(ContentOf(s.Entries));
    } catch (...) {
        s.FreeEntries();
        throw;
    }
    s.FreeEntries();
    return true;
}

bool IsClipboardOpen() {
    Session& s = Clip();
    std::lock_guard<std::mutex> guard(s.Lock);
    return s.Open;
}

// Drops handles fetched earlier as well, so a handle from GetClipboardData is dead after this. The
// back end keeps its content until the close.
void EmptyClipboard() {
    Session& s = Clip();
    std::lock_guard<std::mutex> guard(s.Lock);
    s.RequireOpen();
    s.FreeEntries();
    s.Emptied = true;
}

// On success the clipboard owns data and the caller must not free it; after an exception it has
// not been stored. Setting a format twice frees the first handle and keeps its place in the order.
THandle SetClipboardData(TClipboardFormat format, THandle data) {
    Session& s = Clip();
    std::lock_guard<std::mutex> guard(s.Lock);
    s.RequireOpen();
    if (!s.Emptied) throw EInvalidOperation(strings::SClipboardNotEmptied);
    const auto kind = KindForFormat(format);
    if (!kind || !TakeHandleIntoClipboard(data, *kind))
        throw EInvalidOperation(kelmora::Format(strings::SClipboardDataKind, unsigned(format)));
    if (Entry* old = s.Find(format)) {
        FreeClipboardHandle(old->Handle);
        old->Handle = data;
    } else {
        s.Entries.push_back({format, data});
    }
    return data;
}

// Fetches a format once per session and then answers with the same handle. That handle belongs to
// the clipboard: callers copy from it and neither free it nor keep it past the close.
THandle GetClipboardData(TClipboardFormat format) {
    Session& s = Clip();
    std::lock_guard<std::mutex> guard(s.Lock);
    s.RequireOpen();
    if (Entry* e = s.Find(format)) return e->Handle;
    // After an EmptyClipboard the back end still holds the old content, which must not show
    // through.
    if (s.Emptied) return 0;
    const THandle h = Fetch(s.Back(), format);
    if (h == 0) return 0;
    TakeHandleIntoClipboard(h, *KindForFormat(format));
    s.Entries.push_back({format, h});
    return h;
}

// Works without opening. While closed there are no entries and Emptied is false, so the back end
// is asked.
bool IsClipboardFormatAvailable(TClipboardFormat format) {
    Session& s = Clip();
    std::lock_guard<std::mutex> guard(s.Lock);
    if (s.Open && s.Find(format)) return true;
    if (s.Open && s.Emptied) return false;
    const auto formats = OfferedFormats(s);
    return std::find(formats.begin(), formats.end(), format) != formats.end();
}

// Pass 0 to start and then each result in turn until 0 comes back. With the formats A, B the calls
// give 0 to A, A to B and B to 0. The list is built anew each time, and a format no longer in it
// ends the walk.
TClipboardFormat EnumClipboardFormats(TClipboardFormat format) {
    Session& s = Clip();
    std::lock_guard<std::mutex> guard(s.Lock);
    s.RequireOpen();
    const auto formats = OfferedFormats(s);
    if (format == 0) return formats.empty() ? 0 : formats.front();
    auto it = std::find(formats.begin(), formats.end(), format);
    return it == formats.end() || ++it == formats.end() ? 0 : *it;
}

// Only the outermost Open touches the session. The count goes up after success, so a failed Open
// needs no Close.
void TClipboard::Open() {
    if (FOpenCount == 0 && !OpenClipboard()) throw EInvalidOperation(strings::SCannotOpenClipboard);
    ++FOpenCount;
}

void TClipboard::Close() {
    if (FOpenCount == 0) return;
    // Counted down first, so an exception from publishing still leaves this object closed.
    if (--FOpenCount == 0) CloseClipboard();
}

namespace {

// Runs body with the clipboard open and closes it on every way out; the
// body's failure wins over one of the close.
template <class F>
void WhileOpen(TClipboard& clip, F&& body) {
    // Stands outside the try: if opening fails there is nothing to close, and a Close would take
    // away an outer caller's open.
    clip.Open();
    try {
        body();
    } catch (...) {
        try {
            clip.Close();
        } catch (...) {}
        throw;
    }
    clip.Close();
}

// Hands handle to the clipboard, deleting it when the clipboard refuses it.
void Hand(TClipboardFormat format, THandle handle) {
    try {
        SetClipboardData(format, handle);
    } catch (...) {
        // A result equal to the handle means it was not freed as a memory block, so it is deleted
        // as a bitmap or palette instead.
        if (GlobalFree(handle) == handle) DeleteObject(handle);
        throw;
    }
}

// Empties the clipboard and puts there what save gives, with its palette.
template <class F>
void Copy(TClipboard& clip, F&& save) {
    WhileOpen(clip, [&] {
        // Comes before save, so if save throws, the outermost close publishes an empty clipboard
        // and the former content is gone.
        EmptyClipboard();
        TClipboardFormat format = 0;
        THandle data = 0;
        HPALETTE palette = 0;
        save(format, data, palette);
        // Until it is handed over the palette still belongs to this function, so a refused data
        // handle must not leave it behind. Hand deletes the data itself.
        try {
            if (data != 0) Hand(format, data);
        } catch (...) {
            DeleteObject(palette);
            throw;
        }
        if (palette != 0) Hand(CF_PALETTE, palette);
    });
}

} // namespace

void TClipboard::Assign(TGraphic& graphic) {
    Copy(*this, [&](TClipboardFormat& f, THandle& d, HPALETTE& p) { graphic.SaveToClipboardFormat(f, d, p); });
}

void TClipboard::Assign(TPicture& picture) {
    Copy(*this, [&](TClipboardFormat& f, THandle& d, HPALETTE& p) { picture.SaveToClipboardFormat(f, d, p); });
}

void TClipboard::AssignTo(TGraphic& graphic) {
    WhileOpen(*this, [&] {
        // Both handles stay the clipboard's, so the graphic has to take what it needs before
        // WhileOpen closes. A missing bitmap or palette is passed as 0.
        const THandle bitmap = GetClipboardData(CF_BITMAP);
        graphic.LoadFromClipboardFormat(CF_BITMAP, bitmap, GetClipboardData(CF_PALETTE));
    });
}

void TClipboard::AssignTo(TPicture& picture) {
    WhileOpen(*this, [&] {
        // The first format the picture supports wins, so a registered block is preferred to a
        // plain bitmap when the back end offers both.
        for (TClipboardFormat f = EnumClipboardFormats(0); f != 0; f = EnumClipboardFormats(f)) {
            if (!TPicture::SupportsClipboardFormat(f)) continue;
            picture.LoadFromClipboardFormat(f, GetClipboardData(f), GetClipboardData(CF_PALETTE));
            // Leaves only the lambda, past the throw below; WhileOpen still closes the clipboard.
            return;
        }
        throw EInvalidGraphic(strings::SUnknownClipboardFormat);
    });
}

// One shared object, so nested Open and Close calls from different places meet in the same count.
TClipboard& Clipboard() {
    static TClipboard clipboard;
    return clipboard;
}

} // namespace kelmora
