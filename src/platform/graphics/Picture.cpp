/*
 * Keeps one owned graphic and finds the class that can read a given file or clipboard format,
 * through two lists shared by the whole process. The loaders and SetGraphic finish a new graphic
 * first and only then hand it to Replace, so an exception on the way leaves the held one
 * untouched. Replace wires the new graphic's events to the picture, cuts the old one's and
 * notifies. Registering or unregistering a class alters the lists that lookups return pointers
 * into.
 */
#include "platform/graphics/Picture.h"

#include <algorithm>
#include <optional>

#include "platform/core/Strings.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Icon.h"
#include "platform/graphics/Metafile.h"

namespace kelmora {

namespace {

struct TClipboardEntry {
    TClipboardFormat Format;
    TGraphicClass GraphicClass;
};

struct TRegistry {
    std::vector<TFileFormat> FileFormats;
    std::vector<TClipboardEntry> ClipboardFormats;

    // The platform's own formats, once, when the registry is first used.
    TRegistry() {
        // Pushed by the constructor, so these stand ahead of later registrations; lookups by
        // format search from the end and let the later ones override them.
        FileFormats.push_back({"bmp", strings::SBitmapDescription, TGraphicClass::Of<TBitmap>("TBitmap")});
        FileFormats.push_back({"ico", strings::SIconDescription, TGraphicClass::Of<TIcon>("TIcon")});
        FileFormats.push_back({"wmf", strings::SMetafileDescription, TGraphicClass::Of<TMetafile>("TMetafile")});
        FileFormats.push_back({"emf", strings::SEnhMetafileDescription, TGraphicClass::Of<TMetafile>("TMetafile")});
        ClipboardFormats.push_back({CF_BITMAP, TGraphicClass::Of<TBitmap>("TBitmap")});
    }
};

// Built on the first call, so code registering formats during static initialisation works whatever
// the order of the source files.
TRegistry& Registry() {
    static TRegistry registry;
    return registry;
}

// A class the framework knows for graphic's own kind, to make a copy of it.
std::optional<TGraphicClass> ClassOf(const TGraphic& graphic) {
    // typeid gives the graphic's dynamic type and the match is exact: a class derived from a
    // registered one is not found.
    const std::type_index type(typeid(graphic));
    for (const auto& f : Registry().FileFormats)
        if (f.GraphicClass.Type == type) return f.GraphicClass;
    // Reached for a class registered for the clipboard alone, which can still be copied.
    for (const auto& c : Registry().ClipboardFormats)
        if (c.GraphicClass.Type == type) return c.GraphicClass;
    return std::nullopt;
}

} // namespace

// "/a.b/photo" has its last dot at 2, before the name starts at 5, so the result is empty;
// "x.tar.gz" gives "gz" and "name." gives an empty string.
std::string PictureFileExtension(const std::string& fileName) {
    const std::size_t slash = fileName.find_last_of('/');
    const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t dot = fileName.find_last_of('.');
    if (dot == std::string::npos || dot < start) return {};
    return fileName.substr(dot + 1);
}

TPicture::TPicture() = default;

TPicture::~TPicture() {
    // Both handlers are cut before the members go, since the graphic's OnChange closure holds
    // this.
    OnChange = nullptr;
    if (FGraphic) FGraphic->OnChange = nullptr;
}

int TPicture::Width() const { return FGraphic ? FGraphic->GetWidth() : 0; }
int TPicture::Height() const { return FGraphic ? FGraphic->GetHeight() : 0; }

// Listeners receive the picture as sender, whichever object reported the change.
void TPicture::Changed(TObject*) {
    if (OnChange) OnChange(this);
}

void TPicture::Replace(std::unique_ptr<TGraphic> newGraphic) {
    if (newGraphic) {
        newGraphic->OnChange = [this](TObject* Sender) { Changed(Sender); };
        HookProgress(*newGraphic);
    }
    // The old graphic must not call back while the next line destroys it. Notification comes last,
    // so listeners already see the new graphic.
    if (FGraphic) FGraphic->OnChange = nullptr;
    FGraphic = std::move(newGraphic);
    Changed(this);
}

void TPicture::HookProgress(TGraphic& graphic) {
    if (!FOnProgress) {
        graphic.OnProgress = nullptr;
        return;
    }
    // Reads FOnProgress at each report instead of holding a copy of the handler.
    graphic.OnProgress = [this](TObject* Sender, TProgressStage Stage, std::uint8_t percent, bool redraw,
                                const TRect& r, const std::string& Msg) {
        if (FOnProgress) FOnProgress(Sender, Stage, percent, redraw, r, Msg);
    };
}

void TPicture::SetOnProgress(TProgressEvent value) {
    FOnProgress = std::move(value);
    if (FGraphic) HookProgress(*FGraphic);
}

void TPicture::SetGraphic(TGraphic* value) {
    // Assigning the held graphic to itself does nothing and raises no event. nullptr goes on, so
    // emptying an already empty picture still notifies.
    if (value == FGraphic.get() && value != nullptr) return;
    std::unique_ptr<TGraphic> copy;
    if (value != nullptr) {
        const auto cls = ClassOf(*value);
        // Relies on AssignError not returning: cls is empty here and is read on the next line.
        if (!cls) AssignError(value, this);
        copy = cls->Create();
        copy->Assign(value);
    }
    Replace(std::move(copy));
}

void TPicture::LoadFromFile(const std::string& fileName) { LoadFromFile(fileName, nullptr); }

void TPicture::LoadFromFile(const std::string& fileName, const std::function<void(TGraphic&)>& check) {
    const std::string ext = PictureFileExtension(fileName);
    const TGraphicClass* cls = FindFileFormat(ext);
    if (cls == nullptr) throw EInvalidGraphic(Format(strings::SUnknownExtensionFile, ext.c_str()));
    // The class may be unregistered while its graphic loads: keep a copy.
    const TGraphicClass chosen = *cls;
    std::unique_ptr<TGraphic> graphic = chosen.Create();
    // Set directly because the graphic is not held yet; Replace later swaps this for the
    // forwarder.
    graphic->OnProgress = FOnProgress;
    graphic->LoadFromFile(fileName);
    if (check) check(*graphic);
    Replace(std::move(graphic));
}

void TPicture::SaveToFile(const std::string& fileName) {
    if (FGraphic) FGraphic->SaveToFile(fileName);
}

void TPicture::LoadFromClipboardFormat(TClipboardFormat format, THandle data, HPALETTE palette) {
    const TGraphicClass* cls = FindClipboardFormat(format);
    if (cls == nullptr) throw EInvalidGraphic(strings::SUnknownClipboardFormat);
    // Copied because cls points into the registry's vector, which a registration made during the
    // load could reallocate.
    const TGraphicClass chosen = *cls;
    std::unique_ptr<TGraphic> graphic = chosen.Create();
    graphic->OnProgress = FOnProgress;
    graphic->LoadFromClipboardFormat(format, data, palette);
    Replace(std::move(graphic));
}

void TPicture::SaveToClipboardFormat(TClipboardFormat& format, THandle& data, HPALETTE& palette) {
    if (FGraphic) FGraphic->SaveToClipboardFormat(format, data, palette);
}

void TPicture::Assign(TPersistent* source) {
    if (source == nullptr) {
        SetGraphic(nullptr);
    } else if (auto* picture = dynamic_cast<TPicture*>(source)) {
        // An empty source picture passes nullptr, which empties this one too.
        if (picture != this) SetGraphic(picture->Graphic());
    } else if (auto* graphic = dynamic_cast<TGraphic*>(source)) {
        SetGraphic(graphic);
    } else {
        TPersistent::Assign(source);
    }
}

void TPicture::AssignTo(TPersistent* dest) {
    TGraphic* graphic = FGraphic.get();
    // Needs the same dynamic class on both sides; a related class, a null dest or an empty picture
    // goes to the inherited path.
    if (graphic != nullptr && dest != nullptr && typeid(*graphic) == typeid(*dest)) {
        dest->Assign(graphic);
        return;
    }
    TPersistent::AssignTo(dest);
}

void TPicture::RegisterFileFormat(const std::string& extension, const std::string& description,
                                  const TGraphicClass& graphicClass) {
    Registry().FileFormats.push_back({extension, description, graphicClass});
}

// The pointer leads into the registry's vector, so use or copy it before formats are registered or
// removed. An overridden entry stays in the list and is found again once the newer class is
// unregistered.
const TGraphicClass* TPicture::FindFileFormat(const std::string& extension) {
    const auto& formats = Registry().FileFormats;
    for (auto it = formats.rbegin(); it != formats.rend(); ++it)
        if (SameText(it->Extension, extension)) return &it->GraphicClass;
    return nullptr;
}

std::vector<TFileFormat> TPicture::FileFormats() { return Registry().FileFormats; }

// For TMetafile with the built-in formats, all becomes "*.wmf;*.emf" and each gets one
// "|description (mask)|mask" part per extension. The leading "|" lets each follow all directly.
std::string TPicture::GraphicFilter(const TGraphicClass* graphicClass) {
    std::string all, each;
    for (const auto& f : Registry().FileFormats) {
        if (graphicClass != nullptr && !(f.GraphicClass == *graphicClass)) continue;
        const std::string mask = "*." + f.Extension;
        all += (all.empty() ? "" : ";") + mask;
        each += "|" + f.Description + " (" + mask + ")|" + mask;
    }
    // No matching format gives an empty string, not an "All ()" entry.
    if (all.empty()) return {};
    return "All (" + all + ")|" + all + each;
}

void TPicture::RegisterClipboardFormat(TClipboardFormat format, const TGraphicClass& graphicClass) {
    Registry().ClipboardFormats.push_back({format, graphicClass});
}

const TGraphicClass* TPicture::FindClipboardFormat(TClipboardFormat format) {
    const auto& formats = Registry().ClipboardFormats;
    for (auto it = formats.rbegin(); it != formats.rend(); ++it)
        if (it->Format == format) return &it->GraphicClass;
    return nullptr;
}

// Matches by type, not name: passing TMetafile removes both "wmf" and "emf". Graphics already held
// stay, but SetGraphic can no longer copy one of that class.
void TPicture::UnregisterGraphicClass(const TGraphicClass& graphicClass) {
    auto& r = Registry();
    std::erase_if(r.FileFormats, [&](const TFileFormat& f) { return f.GraphicClass == graphicClass; });
    std::erase_if(r.ClipboardFormats, [&](const TClipboardEntry& c) { return c.GraphicClass == graphicClass; });
}

} // namespace kelmora
