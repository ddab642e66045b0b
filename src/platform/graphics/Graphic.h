#pragma once
// TGraphic: the base of every picture kind (bitmaps, GIF images, ...).
#include <cstdint>
#include <functional>
#include <string>

#include "platform/core/Classes.h"
#include "platform/core/Streams.h"
#include "platform/graphics/ClipboardFormats.h"
#include "platform/graphics/Types.h"

namespace kelmora {

class TCanvas;

enum class TProgressStage : std::uint8_t { psStarting = 0, psRunning = 1, psEnding = 2 };

// Sender, Stage, PercentDone, RedrawNow, r, Msg.
using TProgressEvent = std::function<void(TObject* Sender, TProgressStage Stage, std::uint8_t PercentDone,
                                          bool RedrawNow, const TRect& r, const std::string& Msg)>;

class TGraphic : public TPersistent {
public:
    const char* ClassName() const override { return "TGraphic"; }

    TNotifyEvent OnChange;
    TProgressEvent OnProgress;

    virtual void Draw(TCanvas& canvas, const TRect& rect) = 0;
    virtual bool Equals(TGraphic* graphic);
    virtual bool GetEmpty() const = 0;
    virtual int GetWidth() = 0;
    virtual int GetHeight() = 0;
    virtual void SetWidth(int value) = 0;
    virtual void SetHeight(int value) = 0;
    virtual HPALETTE GetPalette() { return 0; }
    virtual void SetPalette(HPALETTE) {}
    virtual bool GetTransparent() { return FTransparent; }
    // Stores the flag and calls Changed when it differs.
    virtual void SetTransparent(bool value);
    virtual void LoadFromStream(TStream& Stream) = 0;
    virtual void SaveToStream(TStream& Stream) = 0;
    // Open the named file and call LoadFromStream; SaveToStream, then write
    // the file by the output rule (OutputFile.h).
    virtual void LoadFromFile(const std::string& fileName);
    virtual void SaveToFile(const std::string& fileName);
    // The stored "Data" property of a window definition.
    virtual void ReadData(TStream& Stream);
    virtual void WriteData(TStream& Stream);
    // Clipboard exchange (Clipboard.h). Save gives the format, data handle
    // and palette handle (0: none) for the caller to put on the open
    // clipboard, and may put further formats there itself; Load takes such
    // a triple back. The base supports no format: EInvalidGraphic.
    virtual void SaveToClipboardFormat(TClipboardFormat& format, THandle& data, HPALETTE& palette);
    virtual void LoadFromClipboardFormat(TClipboardFormat format, THandle data, HPALETTE palette);
    // Declares "Data" (ReadData, WriteData). It is written when the filer's
    // ancestor is not a graphic equal to this one, or, without an ancestor,
    // when the graphic is not empty.
    void DefineProperties(TFiler& filer) override;

    bool GetModified() const { return FModified; }
    void SetModified(bool value);
    bool GetPaletteModified() const { return FPaletteModified; }
    void SetPaletteModified(bool value) { FPaletteModified = value; }

protected:
    TGraphic() = default;
    // Sets Modified, then calls OnChange with this graphic as sender.
    virtual void Changed(TObject* Sender);
    // Calls OnProgress when assigned.
    void Progress(TObject* Sender, TProgressStage Stage, std::uint8_t PercentDone, bool RedrawNow, const TRect& r,
                  const std::string& Msg);

    bool FTransparent = false;

private:
    bool FModified = false;
    bool FPaletteModified = false;
};

} // namespace kelmora
