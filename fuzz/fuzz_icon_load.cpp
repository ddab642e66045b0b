// The icon reader on arbitrary bytes: it loads or refuses with one of our
// own exceptions; what it loads saves and loads back to the same picture,
// draws without reading or writing out of bounds, and reduces to 256 colours.
#include <cstddef>
#include <cstdint>

#include "FuzzInput.h"
#include "platform/core/Exceptions.h"
#include "platform/core/Streams.h"
#include "platform/graphics/ColorReduction.h"
#include "platform/graphics/Icon.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kelmora;
    TMemoryStream stream;
    fuzz::FillStream(stream, data, size);
    TIcon icon;
    try {
        icon.LoadFromStream(stream);
    } catch (const Exception&) {
        return 0;
    }
    if (icon.GetEmpty()) __builtin_trap(); // a loaded icon has a picture

    TMemoryStream saved;
    TIcon back;
    try {
        icon.SaveToStream(saved);
        saved.SetPosition(0);
        back.LoadFromStream(saved);
    } catch (const Exception&) {
        __builtin_trap(); // our own output must load
    }
    const TBitmap& a = icon.Image();
    const TBitmap& b = back.Image();
    if (a.Width() != b.Width() || a.Height() != b.Height()) __builtin_trap();
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x) {
            const std::uint32_t pa = reinterpret_cast<const std::uint32_t*>(a.ScanLine(y))[x];
            const std::uint32_t pb = reinterpret_cast<const std::uint32_t*>(b.ScanLine(y))[x];
            if (PixelIsOpaque(pa) != PixelIsOpaque(pb) || (PixelIsOpaque(pa) && pa != pb)) __builtin_trap();
        }

    TBitmap target(29, 31);
    target.Canvas().Draw(-3, 2, icon);
    target.Canvas().StretchDraw(Rect(4, -6, 40, 12), icon);
    try {
        ConvertToPalettedDIB(a, 8, TColorReduction(data[size / 2] % 6));
    } catch (const EOutOfResources&) {}
    return 0;
}
