// The GIF subsystem's registrations with the platform, and its stored form.
#include "gif/GIFImage.h"

#include "platform/core/ClassRegistry.h"
#include "platform/core/Strings.h"
#include "platform/graphics/Picture.h"

namespace kelmora {

// Ties GIF images into the platform's class, picture and clipboard registries under a start count,
// and loads their stored form, a four-byte length and then the GIF stream.
TClipboardFormat GIFClipboardFormat = 0;

namespace {

int StartCount = 0;

TGraphicClass GIFImageClass() { return TGraphicClass::Of<TGIFImage>("TGIFImage"); }

} // namespace

void GIFImageStartup() {
    // Only the step from 0 to 1 registers; later starts just add to the count.
    if (StartCount++ != 0) return;
    RegisterClasses({
        {"TGIFFrame", [] { return std::unique_ptr<TPersistent>(std::make_unique<TGIFFrame>(nullptr)); }, {}, {}},
        PersistentClass<TGIFImage>("TGIFImage"),
    });
    TPicture::RegisterFileFormat("gif", strings::SGIFImageDescription, GIFImageClass());
    GIFClipboardFormat = RegisterClipboardFormat(strings::SGIFClipboardFormatName);
    TPicture::RegisterClipboardFormat(GIFClipboardFormat, GIFImageClass());
}

void GIFImageShutdown() {
    // A stop without a start leaves the count at 0; after two starts, the first stop only lowers
    // it to 1.
    if (StartCount == 0 || --StartCount != 0) return;
    TPicture::UnregisterGraphicClass(GIFImageClass());
}

void TGIFImage::ReadData(TStream& Stream) { ReadSizedGIFStream(Stream, true); }

void TGIFImage::ReadSizedGIFStream(TStream& Stream, bool decodeFirstFrame) {
    std::uint8_t raw[4];
    Stream.ReadBuffer(raw, sizeof raw);
    // Least significant byte first on any host: 2C 01 00 00 gives 300. FF FF FF FF gives -1, which
    // ReadGIFStream refuses after clearing the image.
    const auto length = std::int32_t(std::uint32_t(raw[0]) | (std::uint32_t(raw[1]) << 8) |
                                     (std::uint32_t(raw[2]) << 16) | (std::uint32_t(raw[3]) << 24));
    ReadGIFStream(length, Stream, decodeFirstFrame);
}

} // namespace kelmora
