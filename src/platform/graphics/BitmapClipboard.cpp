// TBitmap on the clipboard: the standard bitmap format with its palette.
#include <memory>

#include "platform/core/Strings.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Handles.h"

namespace kelmora {

void TBitmap::SaveToClipboardFormat(TClipboardFormat& format, THandle& data, HPALETTE& palette) {
    auto copy = std::make_unique<TBitmap>();
    copy->Assign(this);
    const HBITMAP bitmap = CreateBitmapHandle(std::move(copy));
    HPALETTE colors = 0;
    try {
        if (!Colors().empty()) colors = CreatePalette(Colors());
    } catch (...) {
        DeleteObject(bitmap);
        throw;
    }
    format = CF_BITMAP;
    data = bitmap;
    palette = colors;
}

void TBitmap::LoadFromClipboardFormat(TClipboardFormat format, THandle data, HPALETTE palette) {
    TBitmap* source = format == CF_BITMAP ? BitmapFromHandle(data) : nullptr;
    if (source == nullptr) throw EInvalidGraphic(strings::SUnknownClipboardFormat);
    // Built aside, so a failure leaves this bitmap as it was and success
    // notifies once.
    TBitmap loaded;
    loaded.Assign(source);
    if (auto colors = GetPaletteEntries(palette); colors && !colors->empty()) loaded.SetColorTable(std::move(*colors));
    Assign(&loaded);
}

} // namespace kelmora
