// Tests-only reference dumper on giflib (DGifSlurp): prints what giflib
// makes of a file in the shape of `kelmora-gif info` / `indices`, so the two
// decoders can be compared.
//   gif_reference info FILE       JSON: screen and, per frame, origin, size,
//                                 interlace, local table, graphic control facts
//   gif_reference indices FILE [N] frame N's indices, rows top to bottom;
//                                 without N every frame's, one after another
// Exit status 1 (giflib's message on stderr) whenever giflib does not read
// the whole file.
#include <gif_lib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct TGifFile {
    GifFileType* File = nullptr;
    ~TGifFile() {
        int error = 0;
        if (File) DGifCloseFile(File, &error);
    }
};

int Fail(const char* what, int error) {
    std::fprintf(stderr, "gif_reference: %s: %s\n", what, GifErrorString(error) ? GifErrorString(error) : "?");
    return 1;
}

const char* Bool(bool value) { return value ? "true" : "false"; }

int Info(const GifFileType* gif) {
    std::printf("{\"frames\": [");
    for (int i = 0; i < gif->ImageCount; ++i) {
        const SavedImage& image = gif->SavedImages[i];
        const GifImageDesc& desc = image.ImageDesc;
        int controls = 0;
        bool plainText = false;
        for (int k = 0; k < image.ExtensionBlockCount; ++k) {
            const ExtensionBlock& block = image.ExtensionBlocks[k];
            if (block.Function == GRAPHICS_EXT_FUNC_CODE) ++controls;
            if (block.Function == PLAINTEXT_EXT_FUNC_CODE) plainText = true;
        }
        GraphicsControlBlock gcb{};
        gcb.DisposalMode = DISPOSAL_UNSPECIFIED;
        gcb.TransparentColor = NO_TRANSPARENT_COLOR;
        if (controls > 0 && DGifSavedExtensionToGCB(const_cast<GifFileType*>(gif), i, &gcb) != GIF_OK)
            controls = -1; // a graphic control block giflib cannot read
        const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
        char transparent[16] = "null";
        if (gcb.TransparentColor != NO_TRANSPARENT_COLOR && map && gcb.TransparentColor < map->ColorCount) {
            const GifColorType& c = map->Colors[gcb.TransparentColor];
            std::snprintf(transparent, sizeof transparent, "\"#%02X%02X%02X\"", c.Red, c.Green, c.Blue);
        }
        std::printf(
            "%s\n  {\"origin\": [%d, %d], \"size\": [%d, %d], \"interlaced\": %s, \"local_color_table\": %s, "
            "\"graphic_controls\": %d, \"plain_text\": %s, \"delay_ms\": %d, \"disposal\": %d, "
            "\"transparent\": %s}",
            i ? "," : "", desc.Left, desc.Top, desc.Width, desc.Height, Bool(desc.Interlace),
            Bool(desc.ColorMap != nullptr), controls, Bool(plainText), gcb.DelayTime * 10, gcb.DisposalMode,
            transparent);
    }
    std::printf("\n], \"screen\": {\"width\": %d, \"height\": %d}}\n", gif->SWidth, gif->SHeight);
    return 0;
}

int WriteIndices(const SavedImage& image) {
    const std::size_t size = std::size_t(image.ImageDesc.Width) * std::size_t(image.ImageDesc.Height);
    if (size > 0 && std::fwrite(image.RasterBits, 1, size, stdout) != size) return 1;
    return 0;
}

int Indices(const GifFileType* gif, const char* frame) {
    if (!frame) {
        for (int i = 0; i < gif->ImageCount; ++i)
            if (WriteIndices(gif->SavedImages[i]) != 0) return 1;
        return 0;
    }
    char* end = nullptr;
    const long n = std::strtol(frame, &end, 10);
    if (*frame == '\0' || *end != '\0' || n < 0 || n >= gif->ImageCount) {
        std::fprintf(stderr, "gif_reference: no frame %s\n", frame);
        return 1;
    }
    return WriteIndices(gif->SavedImages[n]);
}

} // namespace

int main(int argc, char** argv) {
    const bool info = argc == 3 && std::strcmp(argv[1], "info") == 0;
    const bool indices = (argc == 3 || argc == 4) && std::strcmp(argv[1], "indices") == 0;
    if (!info && !indices) {
        std::fprintf(stderr, "usage: gif_reference info FILE | indices FILE N\n");
        return 2;
    }
    int error = 0;
    TGifFile gif;
    gif.File = DGifOpenFileName(argv[2], &error);
    if (!gif.File) return Fail("open", error);
    if (DGifSlurp(gif.File) != GIF_OK) return Fail("slurp", gif.File->Error);
    return info ? Info(gif.File) : Indices(gif.File, argc == 4 ? argv[3] : nullptr);
}
