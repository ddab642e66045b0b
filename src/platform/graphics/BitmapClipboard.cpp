// TBitmap on the clipboard: the standard bitmap format with its palette.
#include <memory>

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Handles.h"
#include "platform/graphics/Strings.h"

namespace kelmora {

void TBitmap::SaveToClipboardFormat(TClipboardFormat& Format, THandle& Data, HPALETTE& Palette) {
    auto copy = std::make_unique<TBitmap>();
    copy->Assign(this);
    const HBITMAP data = CreateBitmapHandle(std::move(copy));
    HPALETTE palette = 0;
    try {
        if (!FColors.empty()) palette = CreatePalette(FColors);
    } catch (...) {
        DeleteObject(data);
        throw;
    }
    Format = CF_BITMAP;
    Data = data;
    Palette = palette;
}

void TBitmap::LoadFromClipboardFormat(TClipboardFormat Format, THandle Data, HPALETTE Palette) {
    TBitmap* source = Format == CF_BITMAP ? BitmapFromHandle(Data) : nullptr;
    if (source == nullptr) throw EInvalidGraphic(strings::SUnknownClipboardFormat);
    // Built aside, so a failure leaves this bitmap as it was and success
    // notifies once.
    TBitmap loaded;
    loaded.Assign(source);
    if (auto colors = GetPaletteEntries(Palette); colors && !colors->empty()) loaded.SetColorTable(std::move(*colors));
    Assign(&loaded);
}

} // namespace kelmora
