#include "viewer/Preload.h"

#include <algorithm>
#include <cctype>
#include <typeindex>

#include "gif/GIFImage.h"
#include "platform/graphics/Picture.h"

namespace kelmora {

namespace {

bool IsGifName(const std::string& fileName) {
    std::string ext = PictureFileExtension(fileName);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return ext == "gif";
}

} // namespace

TFilePreload::TFilePreload(std::string fileName) : FFileName(std::move(fileName)) {
    if (!IsGifName(FFileName)) return;
    FRead = std::async(std::launch::async, [name = FFileName]() -> std::unique_ptr<TGraphic> {
        try {
            auto image = std::make_unique<TGIFImage>();
            image->LoadFromFile(name);
            return image;
        } catch (...) {
            // The load that asks reads the file again and reports the error.
            return nullptr;
        }
    });
}

TFilePreload::~TFilePreload() {
    if (FRead.valid()) FRead.wait();
}

std::unique_ptr<TGraphic> TFilePreload::Take(const std::string& fileName) {
    if (!FRead.valid() || fileName != FFileName) return nullptr;
    std::unique_ptr<TGraphic> read = FRead.get();
    // The picture holder would choose by the registration: only a GIF image is taken.
    const TGraphicClass* cls = TPicture::FindFileFormat(PictureFileExtension(fileName));
    if (read == nullptr || cls == nullptr || cls->Type != std::type_index(typeid(TGIFImage))) return nullptr;
    return read;
}

} // namespace kelmora
