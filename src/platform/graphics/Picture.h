#pragma once
// TPicture: holds one graphic of any registered kind, loads files by their
// extension and keeps the picture framework's two registries: file formats
// (extension -> graphic class, for loading and for open-dialog filters) and
// clipboard formats (format number -> graphic class).
//
// The platform registers "bmp" (TBitmap), "ico" (TIcon), "wmf" and "emf" (TMetafile) the
// first time a registry is used. Other subsystems add theirs at start-up:
//
//     TPicture::RegisterFileFormat("gif", "CompuServe GIF Image", TGraphicClass::Of<TGIFImage>("TGIFImage"));
//
// and remove them at shut-down with UnregisterGraphicClass. All of it runs on
// the UI thread.
#include <functional>
#include <memory>
#include <string>
#include <typeindex>
#include <vector>

#include "platform/graphics/ClipboardFormats.h"
#include "platform/graphics/Graphic.h"

namespace kelmora {

// A graphic class the framework can make: its identity, its name and a factory.
struct TGraphicClass {
    std::type_index Type;
    std::string Name;
    std::function<std::unique_ptr<TGraphic>()> Create;

    template <class T>
    static TGraphicClass Of(std::string name) {
        return {std::type_index(typeid(T)), std::move(name), [] { return std::make_unique<T>(); }};
    }
    bool operator==(const TGraphicClass& other) const { return Type == other.Type; }
};

struct TFileFormat {
    std::string Extension; // without the dot, as registered
    std::string Description;
    TGraphicClass GraphicClass;
};

class TPicture : public TPersistent {
public:
    TPicture();
    ~TPicture() override;
    TPicture(const TPicture&) = delete;
    TPicture& operator=(const TPicture&) = delete;
    const char* ClassName() const override { return "TPicture"; }

    // The graphic held, or nullptr; owned by the picture.
    TGraphic* Graphic() const { return FGraphic.get(); }
    // Holds a copy of value (a new graphic of its class assigned from it);
    // nullptr empties the picture. A class the framework cannot make:
    // "Cannot assign a <class> to a TPicture".
    void SetGraphic(TGraphic* value);
    // 0 while empty.
    int Width() const;
    int Height() const;

    // Chooses the graphic class by the file's extension (any letter case) and
    // lets a new graphic of it read the file: "Unknown picture file extension
    // (.%s)" when none is registered, the stream's "Cannot open file %s" when
    // the file cannot be read, or the graphic's own error. On any failure the
    // picture keeps what it held.
    void LoadFromFile(const std::string& fileName);
    // As above; check sees the graphic read before it takes the held one's
    // place, and what it raises is a failure of the load.
    void LoadFromFile(const std::string& fileName, const std::function<void(TGraphic&)>& check);
    void SaveToFile(const std::string& fileName);
    // A graphic read elsewhere (a file read ahead) held as it is, as a load
    // would hold it: no copy.
    void TakeGraphic(std::unique_ptr<TGraphic> graphic) { Replace(std::move(graphic)); }
    // With the clipboard open (Clipboard.h): a new graphic of the class
    // registered for format loads the data ("Unsupported clipboard format"
    // when none is); on any failure the picture keeps what it held. Save
    // passes the held graphic's triple; without a graphic it leaves them.
    void LoadFromClipboardFormat(TClipboardFormat format, THandle data, HPALETTE palette);
    void SaveToClipboardFormat(TClipboardFormat& format, THandle& data, HPALETTE& palette);

    // From nullptr (empties), a TPicture (its graphic) or a graphic (a copy);
    // anything else takes the generic path.
    void Assign(TPersistent* source) override;

    // Raised after the graphic was replaced or changed itself.
    TNotifyEvent OnChange;
    // The held graphic's progress reports, passed on. The graphic gets a
    // forwarder only while one is set: a graphic with nobody listening
    // decodes on its fast path.
    const TProgressEvent& OnProgress() const { return FOnProgress; }
    void SetOnProgress(TProgressEvent value);

    // File formats. A later registration of the same extension wins.
    static void RegisterFileFormat(const std::string& extension, const std::string& description,
                                   const TGraphicClass& graphicClass);
    // The class registered for extension (no dot, any letter case), or nullptr.
    static const TGraphicClass* FindFileFormat(const std::string& extension);
    // Every registered file format, in registration order.
    static std::vector<TFileFormat> FileFormats();
    // The open dialog's filter: "All (*.a;*.b)|*.a;*.b|Desc A (*.a)|*.a|...",
    // for every format or only those of one class.
    static std::string GraphicFilter(const TGraphicClass* graphicClass = nullptr);

    // Clipboard formats. A later registration of the same number wins.
    static void RegisterClipboardFormat(TClipboardFormat format, const TGraphicClass& graphicClass);
    // The class registered for format, or nullptr.
    static const TGraphicClass* FindClipboardFormat(TClipboardFormat format);
    static bool SupportsClipboardFormat(TClipboardFormat format) { return FindClipboardFormat(format) != nullptr; }

    // Drops every file format and clipboard format of the class.
    static void UnregisterGraphicClass(const TGraphicClass& graphicClass);

protected:
    // A graphic of dest's own class is copied into it; anything else:
    // "Cannot assign a TPicture to a <Dest>".
    void AssignTo(TPersistent* dest) override;

private:
    // Takes newGraphic (may be null) in place of the old one and notifies.
    void Replace(std::unique_ptr<TGraphic> newGraphic);
    void Changed(TObject* Sender);
    // Points graphic's progress at FOnProgress, or at nothing when unset.
    void HookProgress(TGraphic& graphic);

    std::unique_ptr<TGraphic> FGraphic;
    TProgressEvent FOnProgress;
};

// The extension of a file name without its dot: the text after the last "."
// of the name part; empty when the name has none.
std::string PictureFileExtension(const std::string& fileName);

} // namespace kelmora
