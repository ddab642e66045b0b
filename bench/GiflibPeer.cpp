/*
 * Drives giflib over byte vectors, with two callbacks standing in for file access. Each function
 * opens its own handle, runs giflib's calls in stream order and closes the handle before leaving;
 * decoding failures come back as a text in why, encoding failures as exceptions. TGiflibModel
 * instead keeps the decoded handle between calls: Load fills it, Write re-encodes from it and the
 * destructor releases it.
 */
#include "GiflibPeer.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace kelmora::bench {

namespace {

// Read position over bytes owned by the caller. giflib holds a pointer to this struct in UserData,
// so it must outlive the reads.
struct TMemoryInput {
    const std::vector<std::uint8_t>* Bytes;
    std::size_t At;
};

int ReadFromMemory(GifFileType* gif, GifByteType* buffer, int count) {
    auto* in = static_cast<TMemoryInput*>(gif->UserData);
    // At never passes the size, so the subtraction cannot wrap. With 10 bytes left and 255 asked
    // for, 10 are returned, and giflib takes the short count as a read error.
    const std::size_t n = std::min(std::size_t(std::max(count, 0)), in->Bytes->size() - in->At);
    std::memcpy(buffer, in->Bytes->data() + in->At, n);
    in->At += n;
    return int(n);
}

int WriteToMemory(GifFileType* gif, const GifByteType* buffer, int count) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(gif->UserData);
    // Appends only, which is why the encoding functions clear out before opening.
    out->insert(out->end(), buffer, buffer + count);
    return count;
}

} // namespace

bool GiflibDecode(const std::vector<std::uint8_t>& bytes, std::vector<TPeerFrame>* frames, std::string& why) {
    TMemoryInput input{&bytes, 0};
    int error = 0;
    GifFileType* gif = DGifOpen(&input, ReadFromMemory, &error);
    if (!gif) {
        // GifErrorString returns null for codes it does not know, and assigning null to a string
        // is undefined.
        why = GifErrorString(error) ? GifErrorString(error) : "open failed";
        return false;
    }
    // Reads the whole file into SavedImages, with interlaced rasters already put in row order.
    const bool ok = DGifSlurp(gif) == GIF_OK;
    if (!ok) why = GifErrorString(gif->Error) ? GifErrorString(gif->Error) : "slurp failed";
    if (ok && frames) {
        frames->clear();
        for (int i = 0; i < gif->ImageCount; ++i) {
            const SavedImage& s = gif->SavedImages[i];
            TPeerFrame f;
            f.Width = s.ImageDesc.Width;
            f.Height = s.ImageDesc.Height;
            // Copied, because DGifCloseFile frees the rasters. After a failed decode, frames is
            // left untouched.
            f.Indices.assign(s.RasterBits, s.RasterBits + std::size_t(f.Width) * std::size_t(f.Height));
            frames->push_back(std::move(f));
        }
    }
    DGifCloseFile(gif, &error);
    return ok;
}

int GiflibPlay(const std::vector<std::uint8_t>& bytes, std::string& why) {
    TMemoryInput input{&bytes, 0};
    int error = 0;
    GifFileType* gif = DGifOpen(&input, ReadFromMemory, &error);
    if (!gif) {
        why = GifErrorString(error) ? GifErrorString(error) : "open failed";
        return -1;
    }
    const int sw = gif->SWidth, sh = gif->SHeight;
    // Pixels are 0xAARRGGBB, and 0 is a fully transparent screen.
    std::vector<std::uint32_t> screen(std::size_t(sw) * std::size_t(sh), 0);
    std::vector<GifPixelType> raster;
    int frames = 0, transparent = -1;
    GifRecordType record = UNDEFINED_RECORD_TYPE;
    bool ok = true;
    while (ok && DGifGetRecordType(gif, &record) == GIF_OK && record != TERMINATE_RECORD_TYPE) {
        if (record == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* ext = nullptr;
            ok = DGifGetExtension(gif, &code, &ext) == GIF_OK;
            // ext[0] is the sub-block length, ext[1] the flags and ext[4] the transparent index.
            // -1 never equals a pixel value, so it stands for no transparency.
            if (ok && code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4) transparent = (ext[1] & 1) ? ext[4] : -1;
            while (ok && ext) ok = DGifGetExtensionNext(gif, &ext) == GIF_OK;
        } else if (record == IMAGE_DESC_RECORD_TYPE) {
            ok = DGifGetImageDesc(gif) == GIF_OK;
            if (!ok) break;
            const GifImageDesc& d = gif->Image;
            // A frame's own table takes precedence over the global one.
            const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
            // Holds one line only, and its storage is reused from frame to frame.
            raster.resize(std::size_t(d.Width));
            for (int y = 0; ok && y < d.Height; ++y) {
                // Lines below the screen are still read, since the decoder has to consume the
                // whole frame before the next record.
                ok = DGifGetLine(gif, raster.data(), d.Width) == GIF_OK;
                const int sy = d.Top + y;
                if (!ok || sy >= sh || !map) continue;
                std::uint32_t* row = screen.data() + std::size_t(sy) * std::size_t(sw);
                // Clips at the right edge: a frame at Left 300 on a 320-wide screen paints at most
                // 20 columns.
                for (int x = 0; x < d.Width && d.Left + x < sw; ++x) {
                    const int i = raster[std::size_t(x)];
                    // Transparent pixels, and indices the table has no colour for, keep what
                    // earlier frames painted.
                    if (i == transparent || i >= map->ColorCount) continue;
                    const GifColorType c = map->Colors[i];
                    // Opaque alpha on top: red 1, green 2, blue 3 become 0xFF010203.
                    row[d.Left + x] =
                        0xFF000000u | (std::uint32_t(c.Red) << 16) | (std::uint32_t(c.Green) << 8) | c.Blue;
                }
            }
            ++frames;
            // A graphic control extension applies only to the image that follows it.
            transparent = -1;
        }
    }
    if (!ok) why = GifErrorString(gif->Error) ? GifErrorString(gif->Error) : "play failed";
    DGifCloseFile(gif, &error);
    return ok ? frames : -1;
}

std::size_t GiflibEncode(const std::uint8_t* indices, int width, int height, int colorBits, bool Interlaced,
                         std::vector<std::uint8_t>& out) {
    out.clear();
    int error = 0;
    GifFileType* gif = EGifOpen(&out, WriteToMemory, &error);
    if (!gif) throw std::runtime_error("EGifOpen failed");
    // giflib wants a power of two here. Null colours give a zeroed table, which is enough because
    // the code stream depends on indices alone.
    ColorMapObject* map = GifMakeMapObject(1 << colorBits, nullptr);
    // The order is fixed by the format, and && stops at the first failure, including a null map.
    // The null local map makes the image use the global table.
    bool ok = map && EGifPutScreenDesc(gif, width, height, colorBits, 0, map) == GIF_OK &&
              EGifPutImageDesc(gif, 0, 0, width, height, Interlaced, nullptr) == GIF_OK;
    // An interlaced image takes its lines in stream order: the four passes.
    static const int Start[4] = {0, 4, 2, 1}, Step[4] = {8, 8, 4, 2};
    for (int pass = 0; ok && pass < (Interlaced ? 4 : 1); ++pass) {
        // For height 10 the passes take rows 0, 8, then 4, then 2, 6, then 1, 3, 5, 7, 9.
        for (int y = Interlaced ? Start[pass] : 0; ok && y < height; y += Interlaced ? Step[pass] : 1) {
            auto* line = const_cast<GifPixelType*>(indices + std::size_t(y) * std::size_t(width));
            ok = EGifPutLine(gif, line, width) == GIF_OK;
        }
    }
    // EGifPutScreenDesc made its own copy of the table, so this one is still ours to free.
    if (map) GifFreeMapObject(map);
    // The close comes first in the condition so that the handle is released even when ok is false.
    // It also writes the trailer, so the size is read afterwards.
    if (EGifCloseFile(gif, &error) != GIF_OK || !ok) throw std::runtime_error("giflib encode failed");
    return out.size();
}

TGiflibModel::~TGiflibModel() {
    int error = 0;
    // FGif is null when Load was never called or could not open the data.
    if (FGif) DGifCloseFile(static_cast<GifFileType*>(FGif), &error);
}

bool TGiflibModel::Load(const std::vector<std::uint8_t>& bytes, std::string& why) {
    TMemoryInput input{&bytes, 0};
    int error = 0;
    GifFileType* gif = DGifOpen(&input, ReadFromMemory, &error);
    if (!gif) {
        why = GifErrorString(error) ? GifErrorString(error) : "open failed";
        return false;
    }
    // Stored before the slurp, so that the destructor also frees a handle whose slurp failed.
    FGif = gif;
    if (DGifSlurp(gif) != GIF_OK) {
        why = GifErrorString(gif->Error) ? GifErrorString(gif->Error) : "slurp failed";
        return false;
    }
    gif->UserData = nullptr; // the input buffer is gone after this call
    return true;
}

namespace {

bool PutExtensions(GifFileType* out, int count, const ExtensionBlock* blocks) {
    for (int k = 0; k < count; ++k) {
        const ExtensionBlock& b = blocks[k];
        if (b.Function == CONTINUE_EXT_FUNC_CODE) continue; // written with the block before it
        // n counts a block and the continuations behind it: for application, continuation,
        // graphics control, k = 0 gives n = 2. They share one leader and one trailer, as
        // sub-blocks of a single extension.
        int n = 1;
        while (k + n < count && blocks[k + n].Function == CONTINUE_EXT_FUNC_CODE) ++n;
        if (EGifPutExtensionLeader(out, b.Function) != GIF_OK) return false;
        for (int j = 0; j < n; ++j)
            if (EGifPutExtensionBlock(out, blocks[k + j].ByteCount, blocks[k + j].Bytes) != GIF_OK) return false;
        if (EGifPutExtensionTrailer(out) != GIF_OK) return false;
    }
    return true;
}

} // namespace

std::size_t TGiflibModel::Write(std::vector<std::uint8_t>& out) const {
    // Load must have succeeded first, as the handle is used without a null test. It is only read
    // here, so Write can be repeated.
    const auto* in = static_cast<const GifFileType*>(FGif);
    out.clear();
    int error = 0;
    GifFileType* gif = EGifOpen(&out, WriteToMemory, &error);
    if (!gif) throw std::runtime_error("EGifOpen failed");
    // Selects GIF89a, the version that defines extensions. It must precede EGifPutScreenDesc,
    // which writes the signature.
    EGifSetGifVersion(gif, true);
    bool ok = EGifPutScreenDesc(gif, in->SWidth, in->SHeight, in->SColorResolution, in->SBackGroundColor,
                                in->SColorMap) == GIF_OK;
    static const int Start[4] = {0, 4, 2, 1}, Step[4] = {8, 8, 4, 2};
    for (int i = 0; ok && i < in->ImageCount; ++i) {
        const SavedImage& s = in->SavedImages[i];
        const GifImageDesc& d = s.ImageDesc;
        // An image's extensions go before its descriptor, because its graphic control has to
        // precede it.
        ok = PutExtensions(gif, s.ExtensionBlockCount, s.ExtensionBlocks) &&
             EGifPutImageDesc(gif, d.Left, d.Top, d.Width, d.Height, d.Interlace, d.ColorMap) == GIF_OK;
        // The slurped raster is in row order, so an interlaced image is split into its four passes
        // again.
        for (int pass = 0; ok && pass < (d.Interlace ? 4 : 1); ++pass)
            for (int y = d.Interlace ? Start[pass] : 0; ok && y < d.Height; y += d.Interlace ? Step[pass] : 1)
                ok = EGifPutLine(gif, s.RasterBits + std::size_t(y) * std::size_t(d.Width), d.Width) == GIF_OK;
    }
    // Extensions found after the last image belong to the file as a whole and go just before the
    // trailer.
    ok = ok && PutExtensions(gif, in->ExtensionBlockCount, in->ExtensionBlocks);
    if (EGifCloseFile(gif, &error) != GIF_OK || !ok) throw std::runtime_error("giflib write failed");
    return out.size();
}

} // namespace kelmora::bench
