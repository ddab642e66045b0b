#pragma once
// TIcon: an icon (or cursor) file's picture, with its transparency. An ICO
// file holds several images of one picture; the icon shows the largest (the
// deepest of equal size).
#include <cstdint>
#include <memory>

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Graphic.h"

namespace kelmora {

// A file of more bytes, or more images, is not taken for an icon.
inline constexpr std::int64_t MaxIconFileBytes = std::int64_t(1) << 26;
inline constexpr int MaxIconImages = 512;
// Largest side of one image.
inline constexpr int MaxIconSide = 4096;

class TIcon : public TGraphic {
public:
    // Icons report themselves transparent.
    TIcon();
    ~TIcon() override;
    const char* ClassName() const override { return "TIcon"; }

    // Draws the picture stretched, leaving the canvas as it was where the
    // icon's mask (or alpha) is transparent.
    void Draw(TCanvas& canvas, const TRect& rect) override;
    bool GetEmpty() const override { return FImage->GetEmpty(); }
    int GetWidth() override { return FImage->Width(); }
    int GetHeight() override { return FImage->Height(); }
    // Always "Cannot change the size of an icon".
    void SetWidth(int value) override;
    void SetHeight(int value) override;
    // An ICO or CUR file image at Stream's position (all the rest of it):
    // images of 1, 4, 8, 24 or 32 bits with their AND masks, or PNG images.
    // A damaged file: EInvalidGraphic "Icon image is not valid"; the icon
    // stays as it was.
    void LoadFromStream(TStream& Stream) override;
    // One 32-bit image with its AND mask.
    void SaveToStream(TStream& Stream) override;
    // From a TIcon: a copy; from none: empty.
    void Assign(TPersistent* source) override;

    // The picture: pf32bit, alpha 0 where transparent.
    const TBitmap& Image() const { return *FImage; }
    void SetImage(const TBitmap& image);
    // Number of images the loaded file held.
    int ImageCount() const { return FImageCount; }
    bool IsCursor() const { return FCursor; }

    // Loads an icon from the bytes of a whole ICO or CUR file.
    void LoadFromMemory(const std::uint8_t* data, std::size_t size);
    // The sides of the picture LoadFromMemory would show, from the file's
    // headers alone (nothing is decoded); a damaged directory, or an image
    // past MaxIconSide: EInvalidGraphic "Icon image is not valid".
    static void MeasureFile(const std::uint8_t* data, std::size_t size, int& width, int& height);

private:
    std::unique_ptr<TBitmap> FImage;
    int FImageCount = 0;
    bool FCursor = false;
};

} // namespace kelmora
