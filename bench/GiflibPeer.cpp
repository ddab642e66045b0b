#include "GiflibPeer.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace kelmora::bench {

namespace {

struct TMemoryInput {
    const std::vector<std::uint8_t>* Bytes;
    std::size_t At;
};

int ReadFromMemory(GifFileType* gif, GifByteType* buffer, int count) {
    auto* in = static_cast<TMemoryInput*>(gif->UserData);
    const std::size_t n = std::min(std::size_t(std::max(count, 0)), in->Bytes->size() - in->At);
    std::memcpy(buffer, in->Bytes->data() + in->At, n);
    in->At += n;
    return int(n);
}

int WriteToMemory(GifFileType* gif, const GifByteType* buffer, int count) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(gif->UserData);
    out->insert(out->end(), buffer, buffer + count);
    return count;
}

} // namespace

bool GiflibDecode(const std::vector<std::uint8_t>& Bytes, std::vector<TPeerFrame>* Frames, std::string& Why) {
    TMemoryInput input{&Bytes, 0};
    int error = 0;
    GifFileType* gif = DGifOpen(&input, ReadFromMemory, &error);
    if (!gif) {
        Why = GifErrorString(error) ? GifErrorString(error) : "open failed";
        return false;
    }
    const bool ok = DGifSlurp(gif) == GIF_OK;
    if (!ok) Why = GifErrorString(gif->Error) ? GifErrorString(gif->Error) : "slurp failed";
    if (ok && Frames) {
        Frames->clear();
        for (int i = 0; i < gif->ImageCount; ++i) {
            const SavedImage& s = gif->SavedImages[i];
            TPeerFrame f;
            f.Width = s.ImageDesc.Width;
            f.Height = s.ImageDesc.Height;
            f.Indices.assign(s.RasterBits, s.RasterBits + std::size_t(f.Width) * std::size_t(f.Height));
            Frames->push_back(std::move(f));
        }
    }
    DGifCloseFile(gif, &error);
    return ok;
}

std::size_t GiflibEncode(const std::uint8_t* Indices, int Width, int Height, int ColorBits, bool Interlaced,
                         std::vector<std::uint8_t>& Out) {
    Out.clear();
    int error = 0;
    GifFileType* gif = EGifOpen(&Out, WriteToMemory, &error);
    if (!gif) throw std::runtime_error("EGifOpen failed");
    ColorMapObject* map = GifMakeMapObject(1 << ColorBits, nullptr);
    bool ok = map && EGifPutScreenDesc(gif, Width, Height, ColorBits, 0, map) == GIF_OK &&
              EGifPutImageDesc(gif, 0, 0, Width, Height, Interlaced, nullptr) == GIF_OK;
    // An interlaced image takes its lines in stream order: the four passes.
    static const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
    for (int pass = 0; ok && pass < (Interlaced ? 4 : 1); ++pass) {
        for (int y = Interlaced ? start[pass] : 0; ok && y < Height; y += Interlaced ? step[pass] : 1) {
            auto* line = const_cast<GifPixelType*>(Indices + std::size_t(y) * std::size_t(Width));
            ok = EGifPutLine(gif, line, Width) == GIF_OK;
        }
    }
    if (map) GifFreeMapObject(map);
    if (EGifCloseFile(gif, &error) != GIF_OK || !ok) throw std::runtime_error("giflib encode failed");
    return Out.size();
}

TGiflibModel::~TGiflibModel() {
    int error = 0;
    if (FGif) DGifCloseFile(static_cast<GifFileType*>(FGif), &error);
}

bool TGiflibModel::Load(const std::vector<std::uint8_t>& Bytes, std::string& Why) {
    TMemoryInput input{&Bytes, 0};
    int error = 0;
    GifFileType* gif = DGifOpen(&input, ReadFromMemory, &error);
    if (!gif) {
        Why = GifErrorString(error) ? GifErrorString(error) : "open failed";
        return false;
    }
    FGif = gif;
    if (DGifSlurp(gif) != GIF_OK) {
        Why = GifErrorString(gif->Error) ? GifErrorString(gif->Error) : "slurp failed";
        return false;
    }
    gif->UserData = nullptr; // the input buffer is gone after this call
    return true;
}

namespace {

bool PutExtensions(GifFileType* Out, int Count, const ExtensionBlock* Blocks) {
    for (int k = 0; k < Count; ++k) {
        const ExtensionBlock& b = Blocks[k];
        if (b.Function == CONTINUE_EXT_FUNC_CODE) continue; // written with the block before it
        int n = 1;
        while (k + n < Count && Blocks[k + n].Function == CONTINUE_EXT_FUNC_CODE) ++n;
        if (EGifPutExtensionLeader(Out, b.Function) != GIF_OK) return false;
        for (int j = 0; j < n; ++j)
            if (EGifPutExtensionBlock(Out, Blocks[k + j].ByteCount, Blocks[k + j].Bytes) != GIF_OK) return false;
        if (EGifPutExtensionTrailer(Out) != GIF_OK) return false;
    }
    return true;
}

} // namespace

std::size_t TGiflibModel::Write(std::vector<std::uint8_t>& Out) const {
    const auto* in = static_cast<const GifFileType*>(FGif);
    Out.clear();
    int error = 0;
    GifFileType* gif = EGifOpen(&Out, WriteToMemory, &error);
    if (!gif) throw std::runtime_error("EGifOpen failed");
    EGifSetGifVersion(gif, true);
    bool ok = EGifPutScreenDesc(gif, in->SWidth, in->SHeight, in->SColorResolution, in->SBackGroundColor,
                                in->SColorMap) == GIF_OK;
    static const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
    for (int i = 0; ok && i < in->ImageCount; ++i) {
        const SavedImage& s = in->SavedImages[i];
        const GifImageDesc& d = s.ImageDesc;
        ok = PutExtensions(gif, s.ExtensionBlockCount, s.ExtensionBlocks) &&
             EGifPutImageDesc(gif, d.Left, d.Top, d.Width, d.Height, d.Interlace, d.ColorMap) == GIF_OK;
        for (int pass = 0; ok && pass < (d.Interlace ? 4 : 1); ++pass)
            for (int y = d.Interlace ? start[pass] : 0; ok && y < d.Height; y += d.Interlace ? step[pass] : 1)
                ok = EGifPutLine(gif, s.RasterBits + std::size_t(y) * std::size_t(d.Width), d.Width) == GIF_OK;
    }
    ok = ok && PutExtensions(gif, in->ExtensionBlockCount, in->ExtensionBlocks);
    if (EGifCloseFile(gif, &error) != GIF_OK || !ok) throw std::runtime_error("giflib write failed");
    return Out.size();
}

} // namespace kelmora::bench
