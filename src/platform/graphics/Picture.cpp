#include "platform/graphics/Picture.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Icon.h"
#include "platform/graphics/Metafile.h"
#include "platform/graphics/Strings.h"

namespace kelmora {

namespace {

bool SameText(const std::string& A, const std::string& B) {
    return A.size() == B.size() && std::equal(A.begin(), A.end(), B.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

struct TClipboardEntry {
    TClipboardFormat Format;
    TGraphicClass GraphicClass;
};

struct TRegistry {
    std::vector<TFileFormat> FileFormats;
    std::vector<TClipboardEntry> ClipboardFormats;

    // The platform's own formats, once, when the registry is first used.
    TRegistry() {
        FileFormats.push_back({"bmp", strings::SBitmapDescription, TGraphicClass::Of<TBitmap>("TBitmap")});
        FileFormats.push_back({"ico", strings::SIconDescription, TGraphicClass::Of<TIcon>("TIcon")});
        FileFormats.push_back({"wmf", strings::SMetafileDescription, TGraphicClass::Of<TMetafile>("TMetafile")});
        FileFormats.push_back({"emf", strings::SEnhMetafileDescription, TGraphicClass::Of<TMetafile>("TMetafile")});
        ClipboardFormats.push_back({CF_BITMAP, TGraphicClass::Of<TBitmap>("TBitmap")});
    }
};

TRegistry& Registry() {
    static TRegistry registry;
    return registry;
}

// A class the framework knows for Graphic's own kind, to make a copy of it.
std::optional<TGraphicClass> ClassOf(const TGraphic& Graphic) {
    const std::type_index type(typeid(Graphic));
    for (const auto& f : Registry().FileFormats)
        if (f.GraphicClass.Type == type) return f.GraphicClass;
    for (const auto& c : Registry().ClipboardFormats)
        if (c.GraphicClass.Type == type) return c.GraphicClass;
    return std::nullopt;
}

} // namespace

std::string PictureFileExtension(const std::string& FileName) {
    const std::size_t slash = FileName.find_last_of('/');
    const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t dot = FileName.find_last_of('.');
    if (dot == std::string::npos || dot < start) return {};
    return FileName.substr(dot + 1);
}

TPicture::TPicture() = default;

TPicture::~TPicture() {
    OnChange = nullptr;
    if (FGraphic) FGraphic->OnChange = nullptr;
}

int TPicture::Width() const { return FGraphic ? FGraphic->GetWidth() : 0; }
int TPicture::Height() const { return FGraphic ? FGraphic->GetHeight() : 0; }

void TPicture::Changed(TObject*) {
    if (OnChange) OnChange(this);
}

void TPicture::Replace(std::unique_ptr<TGraphic> NewGraphic) {
    if (NewGraphic) {
        NewGraphic->OnChange = [this](TObject* Sender) { Changed(Sender); };
        NewGraphic->OnProgress = [this](TObject* Sender, TProgressStage Stage, std::uint8_t Percent, bool Redraw,
                                        const TRect& R, const std::string& Msg) {
            if (OnProgress) OnProgress(Sender, Stage, Percent, Redraw, R, Msg);
        };
    }
    if (FGraphic) FGraphic->OnChange = nullptr;
    FGraphic = std::move(NewGraphic);
    Changed(this);
}

void TPicture::SetGraphic(TGraphic* Value) {
    if (Value == FGraphic.get() && Value != nullptr) return;
    std::unique_ptr<TGraphic> copy;
    if (Value != nullptr) {
        const auto cls = ClassOf(*Value);
        if (!cls) AssignError(Value, this);
        copy = cls->Create();
        copy->Assign(Value);
    }
    Replace(std::move(copy));
}

void TPicture::LoadFromFile(const std::string& FileName) {
    const std::string ext = PictureFileExtension(FileName);
    const TGraphicClass* cls = FindFileFormat(ext);
    if (cls == nullptr) throw EInvalidGraphic(Format(strings::SUnknownExtensionFile, ext.c_str()));
    // The class may be unregistered while its graphic loads: keep a copy.
    const TGraphicClass chosen = *cls;
    std::unique_ptr<TGraphic> graphic = chosen.Create();
    graphic->OnProgress = OnProgress;
    graphic->LoadFromFile(FileName);
    Replace(std::move(graphic));
}

void TPicture::SaveToFile(const std::string& FileName) {
    if (FGraphic) FGraphic->SaveToFile(FileName);
}

void TPicture::LoadFromClipboardFormat(TClipboardFormat Format, THandle Data, HPALETTE Palette) {
    const TGraphicClass* cls = FindClipboardFormat(Format);
    if (cls == nullptr) throw EInvalidGraphic(strings::SUnknownClipboardFormat);
    const TGraphicClass chosen = *cls;
    std::unique_ptr<TGraphic> graphic = chosen.Create();
    graphic->OnProgress = OnProgress;
    graphic->LoadFromClipboardFormat(Format, Data, Palette);
    Replace(std::move(graphic));
}

void TPicture::SaveToClipboardFormat(TClipboardFormat& Format, THandle& Data, HPALETTE& Palette) {
    if (FGraphic) FGraphic->SaveToClipboardFormat(Format, Data, Palette);
}

void TPicture::Assign(TPersistent* Source) {
    if (Source == nullptr) {
        SetGraphic(nullptr);
    } else if (auto* picture = dynamic_cast<TPicture*>(Source)) {
        if (picture != this) SetGraphic(picture->Graphic());
    } else if (auto* graphic = dynamic_cast<TGraphic*>(Source)) {
        SetGraphic(graphic);
    } else {
        TPersistent::Assign(Source);
    }
}

void TPicture::AssignTo(TPersistent* Dest) {
    TGraphic* graphic = FGraphic.get();
    if (graphic != nullptr && Dest != nullptr && typeid(*graphic) == typeid(*Dest)) {
        Dest->Assign(graphic);
        return;
    }
    TPersistent::AssignTo(Dest);
}

void TPicture::RegisterFileFormat(const std::string& Extension, const std::string& Description,
                                  const TGraphicClass& GraphicClass) {
    Registry().FileFormats.push_back({Extension, Description, GraphicClass});
}

const TGraphicClass* TPicture::FindFileFormat(const std::string& Extension) {
    const auto& formats = Registry().FileFormats;
    for (auto it = formats.rbegin(); it != formats.rend(); ++it)
        if (SameText(it->Extension, Extension)) return &it->GraphicClass;
    return nullptr;
}

std::vector<TFileFormat> TPicture::FileFormats() { return Registry().FileFormats; }

std::string TPicture::GraphicFilter(const TGraphicClass* GraphicClass) {
    std::string all, each;
    for (const auto& f : Registry().FileFormats) {
        if (GraphicClass != nullptr && !(f.GraphicClass == *GraphicClass)) continue;
        const std::string mask = "*." + f.Extension;
        all += (all.empty() ? "" : ";") + mask;
        each += "|" + f.Description + " (" + mask + ")|" + mask;
    }
    if (all.empty()) return {};
    return "All (" + all + ")|" + all + each;
}

void TPicture::RegisterClipboardFormat(TClipboardFormat Format, const TGraphicClass& GraphicClass) {
    Registry().ClipboardFormats.push_back({Format, GraphicClass});
}

const TGraphicClass* TPicture::FindClipboardFormat(TClipboardFormat Format) {
    const auto& formats = Registry().ClipboardFormats;
    for (auto it = formats.rbegin(); it != formats.rend(); ++it)
        if (it->Format == Format) return &it->GraphicClass;
    return nullptr;
}

void TPicture::UnregisterGraphicClass(const TGraphicClass& GraphicClass) {
    auto& r = Registry();
    std::erase_if(r.FileFormats, [&](const TFileFormat& f) { return f.GraphicClass == GraphicClass; });
    std::erase_if(r.ClipboardFormats, [&](const TClipboardEntry& c) { return c.GraphicClass == GraphicClass; });
}

} // namespace kelmora
