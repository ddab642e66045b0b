// Memory blocks, the clipboard session over the in-memory back end, and the
// bitmap's standard clipboard format.
#include <gtest/gtest.h>

#include <cstring>

#include "ExceptionText.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Clipboard.h"

namespace kelmora {
namespace {

// Tests memory blocks, the clipboard session and TBitmap's clipboard format against an in-memory
// back end. Handles belong to the caller until SetClipboardData accepts them; closing the session
// then publishes their content to Back.Content and frees them. A writing session opens, empties,
// sets and closes in that order, while a reading one leaves out the emptying. The back end, open
// state and memory limit are shared by the process, so the fixture resets them after each test.
TRGBQuad Q(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return TRGBQuad{b, g, r, 0}; }

// The block has exactly the size of the string, with no terminator added. The caller must free it
// or hand it to the clipboard.
HGLOBAL BlockOf(const std::string& bytes) {
    const HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
    std::memcpy(GlobalLock(h), bytes.data(), bytes.size());
    GlobalUnlock(h);
    return h;
}

// Copies the bytes out before unlocking, so the result does not depend on the block's lifetime.
// The handle must name a live block, because GlobalLock gives null otherwise.
std::string BytesOf(HGLOBAL h) {
    const auto* p = static_cast<const char*>(GlobalLock(h));
    std::string s(p, GlobalSize(h));
    GlobalUnlock(h);
    return s;
}

// A four-pixel 8-bit bitmap with colours of its own.
std::unique_ptr<TBitmap> SmallBitmap() {
    auto b = std::make_unique<TBitmap>(2, 2, TPixelFormat::pf8bit);
    b->SetColorTable({Q(10, 20, 30), Q(200, 100, 50), Q(1, 2, 3)});
    // Pixel (0, 0) gets index 1, RGB(200, 100, 50), and pixel (1, 1) gets index 2, RGB(1, 2, 3).
    // Later tests look for these two colours to see that the indices and the table arrived
    // together.
    b->ScanLine(0)[0] = 1;
    b->ScanLine(1)[1] = 2;
    return b;
}

class ClipboardTest : public ::testing::Test {
protected:
    void SetUp() override { SetClipboardBackEnd(&Back); }
    // Closing comes first, while Back is still installed, since a test may end with the clipboard
    // open. Back must then be detached because it dies with the fixture. The limit goes back to 1
    // GiB after tests that lower it.
    void TearDown() override {
        CloseClipboard();
        SetClipboardBackEnd(nullptr);
        SetGlobalMemoryLimit(std::int64_t(1) << 30);
    }
    TMemoryClipboard Back;
    const TClipboardFormat Text = RegisterClipboardFormat("Kelmora Test Text");
};

TEST_F(ClipboardTest, MemoryBlocksLockNestAndRefuseToBeFreedWhileLocked) {
    // Usage is compared with a starting value, so blocks held elsewhere in the process do not
    // matter.
    const std::int64_t before = GlobalMemoryInUse();
    const HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 5);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(GlobalSize(h), 5u);
    EXPECT_EQ(GlobalMemoryInUse(), before + 5);
    auto* p = static_cast<std::uint8_t*>(GlobalLock(h));
    EXPECT_EQ(p[4], 0) << "zero-filled";
    EXPECT_EQ(GlobalLock(h), p);
    // Two locks are held here. The first unlock returns true because one remains; the second
    // returns false when the count reaches zero.
    EXPECT_TRUE(GlobalUnlock(h)) << "still locked by the outer lock";
    // GlobalFree reports failure by returning the handle and success by returning 0, so this line
    // expects a refusal.
    EXPECT_EQ(GlobalFree(h), h);
    EXPECT_FALSE(GlobalUnlock(h));
    EXPECT_EQ(GlobalFree(h), 0u);
    EXPECT_EQ(GlobalMemoryInUse(), before);
    // Gone, and a handle of another kind is no block either.
    EXPECT_EQ(GlobalSize(h), 0u);
    EXPECT_EQ(GlobalLock(h), nullptr);
    const HBITMAP bmp = CreateBitmapHandle(std::make_unique<TBitmap>());
    EXPECT_EQ(GlobalLock(bmp), nullptr);
    // Bitmap and memory handles are told apart by kind: the memory functions refuse this one and
    // leave it intact, so DeleteObject can still release it below.
    EXPECT_EQ(GlobalFree(bmp), bmp);
    EXPECT_EQ(GetPaletteEntries(bmp), std::nullopt);
    EXPECT_TRUE(DeleteObject(bmp));
    EXPECT_FALSE(DeleteObject(bmp));
}

TEST_F(ClipboardTest, AnAllocationBeyondTheLimitGivesNoBlockAndNoError) {
    SetGlobalMemoryLimit(GlobalMemoryInUse() + 100);
    const HGLOBAL fits = GlobalAlloc(GMEM_MOVEABLE, 60);
    EXPECT_NE(fits, 0u);
    // 60 + 41 is one byte over the 100 available. The huge request after it must not slip through
    // by wrapping the sum, as 60 + size_t(-1) would give 59.
    EXPECT_EQ(GlobalAlloc(GMEM_MOVEABLE, 41), 0u);
    EXPECT_EQ(GlobalAlloc(GMEM_MOVEABLE, std::size_t(-1)), 0u);
    GlobalFree(fits);
    // Exactly 100 bytes must succeed, so the limit itself is still allowed.
    const HGLOBAL again = GlobalAlloc(GMEM_MOVEABLE, 100);
    EXPECT_NE(again, 0u) << "freeing gives the room back";
    GlobalFree(again);
}

TEST_F(ClipboardTest, UseWhileClosedIsRefused) {
    const HGLOBAL h = BlockOf("x");
    EXPECT_EQ(FailureOf<EInvalidOperation>([&] { SetClipboardData(Text, h); }), "Clipboard is not open");
    EXPECT_EQ(FailureOf<EInvalidOperation>([&] { GetClipboardData(Text); }), "Clipboard is not open");
    EXPECT_EQ(FailureOf<EInvalidOperation>([] { EmptyClipboard(); }), "Clipboard is not open");
    // Closing a closed clipboard returns false instead of throwing, and so does opening an open
    // one below. Reading, setting and emptying while closed throw.
    EXPECT_FALSE(CloseClipboard());
    ASSERT_TRUE(OpenClipboard());
    EXPECT_FALSE(OpenClipboard());
    EXPECT_EQ(FailureOf<EInvalidOperation>([&] { SetClipboardData(Text, h); }),
              "Clipboard must be emptied before data is put on it");
    EXPECT_EQ(GlobalFree(h), 0u) << "a refused handle stays the caller's";
}

TEST_F(ClipboardTest, SetDataIsOwnedByTheClipboardAndPublishedOnClose) {
    ASSERT_TRUE(OpenClipboard());
    EmptyClipboard();
    const HGLOBAL first = BlockOf("first");
    const HGLOBAL block = BlockOf("GIF89a...");
    EXPECT_EQ(SetClipboardData(Text, first), first);
    SetClipboardData(Text, block); // replaces and frees the first
    EXPECT_EQ(GlobalSize(first), 0u);
    TClipboardFormat f = 0;
    THandle data = 0;
    HPALETTE palette = 0;
    // The bitmap is a temporary that is gone after this statement, so the handles must hold copies
    // of its pixels and colours.
    SmallBitmap()->SaveToClipboardFormat(f, data, palette);
    SetClipboardData(f, data);
    SetClipboardData(CF_PALETTE, palette);
    EXPECT_EQ(GlobalFree(block), block) << "the clipboard owns it";
    EXPECT_FALSE(DeleteObject(data));
    EXPECT_EQ(GetClipboardData(Text), block);
    // A bitmap on the clipboard is not offered as CF_DIB as well; no other format is derived from
    // it.
    EXPECT_EQ(GetClipboardData(CF_DIB), 0u);
    // Starting at 0 and passing back the last result walks the formats in the order they were set
    // here; 0 marks the end.
    EXPECT_EQ(EnumClipboardFormats(0), Text);
    EXPECT_EQ(EnumClipboardFormats(Text), CF_BITMAP);
    EXPECT_EQ(EnumClipboardFormats(CF_PALETTE), 0);
    EXPECT_EQ(Back.PublishCount, 0);
    ASSERT_TRUE(CloseClipboard());

    EXPECT_EQ(Back.PublishCount, 1);
    // The replaced block leaves no trace, and the bitmap and palette have members of their own, so
    // one block remains.
    ASSERT_EQ(Back.Content.Blocks.size(), 1u);
    EXPECT_EQ(Back.Content.Blocks[0].FormatName, "Kelmora Test Text");
    const auto& bytes = Back.Content.Blocks[0].Bytes;
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "GIF89a...");
    ASSERT_NE(Back.Content.Bitmap, nullptr);
    EXPECT_EQ(Back.Content.Bitmap->GetPixelColor(0, 0), RGB(200, 100, 50));
    // The table was set with 3 colours but is published with the 256 entries of an 8-bit bitmap.
    EXPECT_EQ(Back.Content.Palette.size(), 256u);
    EXPECT_EQ(GlobalSize(block), 0u) << "freed on close";
    EXPECT_EQ(BitmapFromHandle(data), nullptr);
}

TEST_F(ClipboardTest, DataOfTheWrongKindOrAnUnsupportedFormatIsRefused) {
    ASSERT_TRUE(OpenClipboard());
    EmptyClipboard();
    const HGLOBAL block = BlockOf("abc");
    const HBITMAP bitmap = CreateBitmapHandle(SmallBitmap());
    // Covers memory where a bitmap or palette is due, a bitmap where memory is due, formats that
    // are not accepted, and handles that are zero or name nothing. A refusal leaves the handle
    // with the caller, so block can still be used after the loop.
    struct Case {
        TClipboardFormat Format;
        THandle Data;
    } cases[] = {{CF_BITMAP, block},
                 {Text, bitmap},
                 {CF_PALETTE, block},
                 {CF_DIB, block},
                 {TClipboardFormat(0xFFF0), block},
                 {Text, 0},
                 {Text, block + 1000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Format);
        EXPECT_EQ(FailureOf<EInvalidOperation>([&] { SetClipboardData(c.Format, c.Data); }),
                  "Clipboard data handle does not suit format " + std::to_string(c.Format));
    }
    SetClipboardData(Text, block);
    // The clipboard already owns the block; accepting it under a second format would mean freeing
    // it twice.
    EXPECT_ANY_THROW(SetClipboardData(RegisterClipboardFormat("Kelmora Other"), block)) << "not twice";
    EXPECT_TRUE(DeleteObject(bitmap));
}

TEST_F(ClipboardTest, ReadsWhatTheSystemClipboardOffers) {
    // Filling Back.Content directly plays the part of another program's data. EmptyClipboard must
    // not be called here, as it would discard what the test wants to read.
    Back.Content.Blocks.push_back({"kelmora test text", {'h', 'i'}});
    Back.Content.Bitmap = SmallBitmap();
    EXPECT_TRUE(IsClipboardFormatAvailable(Text)) << "names match in any letter case";
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_BITMAP));
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_PALETTE));
    ASSERT_TRUE(OpenClipboard());
    EXPECT_EQ(EnumClipboardFormats(0), Text);
    EXPECT_EQ(EnumClipboardFormats(Text), CF_BITMAP);
    EXPECT_EQ(EnumClipboardFormats(CF_BITMAP), 0);
    const HGLOBAL h = GetClipboardData(Text);
    EXPECT_EQ(BytesOf(h), "hi");
    // The second request returns the same handle, not another copy. The clipboard owns it and
    // frees it on close, so a reader must copy the bytes before closing.
    EXPECT_EQ(GetClipboardData(Text), h) << "fetched once";
    const TBitmap* b = BitmapFromHandle(GetClipboardData(CF_BITMAP));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->GetPixelColor(1, 1), RGB(1, 2, 3));
    EXPECT_EQ(GetClipboardData(CF_PALETTE), 0u);
    EXPECT_EQ(GetClipboardData(RegisterClipboardFormat("Kelmora Missing")), 0u);
    CloseClipboard();
    EXPECT_EQ(GlobalSize(h), 0u);
    EXPECT_EQ(Back.PublishCount, 0) << "reading publishes nothing";

    // A block that does not fit under the memory limit is not offered.
    SetGlobalMemoryLimit(GlobalMemoryInUse() + 1);
    ASSERT_TRUE(OpenClipboard());
    // "hi" needs 2 bytes and the limit leaves room for 1, so the failed allocation comes back as a
    // zero handle without an exception.
    EXPECT_EQ(GetClipboardData(Text), 0u);
}

TEST_F(ClipboardTest, EmptyingWithNothingSetClearsTheSystemClipboard) {
    Back.Content.Blocks.push_back({"Kelmora Test Text", {'x'}});
    ASSERT_TRUE(OpenClipboard());
    EmptyClipboard();
    // Availability follows the emptied session at once, before the close. Closing must then
    // publish the empty content, unlike a session that only read.
    EXPECT_FALSE(IsClipboardFormatAvailable(Text));
    CloseClipboard();
    EXPECT_TRUE(Back.Content.Blocks.empty());
    EXPECT_FALSE(IsClipboardFormatAvailable(Text));
}

TEST_F(ClipboardTest, BitmapSavesAndLoadsTheStandardFormatWithItsPalette) {
    auto source = SmallBitmap();
    TClipboardFormat f = 0;
    THandle data = 0;
    HPALETTE palette = 0;
    source->SaveToClipboardFormat(f, data, palette);
    EXPECT_EQ(f, CF_BITMAP);
    const TBitmap* held = BitmapFromHandle(data);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->GetPixelFormat(), TPixelFormat::pf8bit);
    EXPECT_EQ(held->ColorTable(), source->ColorTable());
    EXPECT_EQ(GetPaletteEntries(palette), source->ColorTable());
    // Changes the source after saving. The held bitmap must keep index 1 at (0, 0), which proves
    // that it does not share the pixel memory.
    source->ScanLine(0)[0] = 2;
    EXPECT_EQ(held->GetPixelColor(0, 0), RGB(200, 100, 50)) << "a copy";

    TBitmap loaded;
    int changes = 0;
    loaded.OnChange = [&](TObject*) { ++changes; };
    loaded.LoadFromClipboardFormat(f, data, palette);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(loaded.GetPixelColor(1, 1), RGB(1, 2, 3));
    EXPECT_EQ(loaded.Bits()[0], held->Bits()[0]);

    // The palette given is the colour table; without one the bitmap's own stays.
    const HPALETTE other = CreatePalette({Q(9, 9, 9), Q(8, 8, 8), Q(7, 7, 7)});
    loaded.LoadFromClipboardFormat(CF_BITMAP, data, other);
    // The index of the pixel is still 2; only the table differs, so it now shows the third colour
    // of the other palette. The next load passes no palette and gets the colours held with the
    // bitmap.
    EXPECT_EQ(loaded.GetPixelColor(1, 1), RGB(7, 7, 7));
    loaded.LoadFromClipboardFormat(CF_BITMAP, data, 0);
    EXPECT_EQ(loaded.GetPixelColor(1, 1), RGB(1, 2, 3));

    // No usable bitmap: refused, nothing changes.
    const HGLOBAL block = BlockOf("BM");
    // The first pair has a good bitmap under the wrong format, the second a memory handle under
    // the right one, and the third no handle.
    for (const auto& args : {std::pair<TClipboardFormat, THandle>{CF_DIB, data}, {CF_BITMAP, block}, {CF_BITMAP, 0}}) {
        EXPECT_EQ(FailureOf<EInvalidGraphic>([&] { loaded.LoadFromClipboardFormat(args.first, args.second, palette); }),
                  "Unsupported clipboard format");
    }
    EXPECT_EQ(loaded.GetPixelColor(1, 1), RGB(1, 2, 3));
    // Counts the three successful loads; a refused load must not report a change.
    EXPECT_EQ(changes, 3);

    // A device bitmap has no colour table and gives no palette.
    TBitmap device(3, 1);
    // Starts at a nonzero value so that the check below proves SaveToClipboardFormat sets it to 0.
    HPALETTE none = 99;
    THandle deviceData = 0;
    device.SaveToClipboardFormat(f, deviceData, none);
    EXPECT_EQ(none, 0u);
    EXPECT_EQ(BitmapFromHandle(deviceData)->Width(), 3);
    // Loading does not take ownership: data served three loads and still has to be deleted here,
    // like the other handles that were saved or created.
    for (THandle h : {data, deviceData, palette, other}) EXPECT_TRUE(DeleteObject(h));
    GlobalFree(block);
}

TEST_F(ClipboardTest, TheProgramsClipboardCopiesAGraphicAndPastesIntoOne) {
    auto source = SmallBitmap();
    // Does the whole open, empty, set and close sequence itself, so the content is published when
    // it returns.
    Clipboard().Assign(*source);
    EXPECT_FALSE(IsClipboardOpen());
    EXPECT_NE(Back.Content.Bitmap, nullptr);
    EXPECT_EQ(Back.Content.Palette, source->ColorTable());
    EXPECT_TRUE(Clipboard().HasFormat(CF_BITMAP));

    TBitmap pasted;
    Clipboard().AssignTo(pasted);
    EXPECT_EQ(pasted.GetPixelColor(0, 0), RGB(200, 100, 50));
    EXPECT_EQ(pasted.ColorTable(), source->ColorTable());

    // Nested opens close once; a clipboard open elsewhere cannot be opened.
    Clipboard().Open();
    Clipboard().Open();
    // The first Close only undoes the inner Open; the session ends when the outer one is closed as
    // well.
    Clipboard().Close();
    EXPECT_TRUE(IsClipboardOpen());
    Clipboard().Close();
    EXPECT_FALSE(IsClipboardOpen());
    // Opens the session directly, not through Clipboard(), so its Assign cannot join it as a
    // nested open and fails.
    ASSERT_TRUE(OpenClipboard());
    EXPECT_EQ(FailureOf<EInvalidOperation>([&] { Clipboard().Assign(*source); }), "Cannot open clipboard");
    CloseClipboard();

    // A failed paste closes the clipboard too.
    Back.Content = {};
    EXPECT_EQ(FailureOf<EInvalidGraphic>([&] { Clipboard().AssignTo(pasted); }), "Unsupported clipboard format");
    // The paste opened the clipboard before it threw, and leaving it open would make later opens
    // fail.
    EXPECT_FALSE(IsClipboardOpen());
}

} // namespace
} // namespace kelmora
