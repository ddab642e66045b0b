// Tests-only reference dumper on giflib (DGifSlurp): prints what giflib
// makes of a file in the shape of `kelmora-gif info` / `indices`, so the two
// decoders can be compared.
//   gif_reference info FILE       JSON: screen and, per frame, origin, size,
//                                 interlace, local table, graphic control facts
//   gif_reference indices FILE [N] frame N's indices, rows top to bottom;
//                                 without N every frame's, one after another
//   gif_reference blocks FILE     from a walk over the blocks that takes the
//                                 code streams' sub-blocks without decoding
//                                 them: the number of frames and the count of
//                                 the first "NETSCAPE2.0" / "ANIMEXTS1.0" loop
//                                 sub-block (null without one)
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

bool IsLoopIdentifier(const GifByteType* block) {
    return block[0] == 11 &&
           (std::memcmp(block + 1, "NETSCAPE2.0", 11) == 0 || std::memcmp(block + 1, "ANIMEXTS1.0", 11) == 0);
}

int Blocks(GifFileType* gif) {
    int frames = 0;
    long loop = -1;
    for (;;) {
        GifRecordType type;
        if (DGifGetRecordType(gif, &type) != GIF_OK) return Fail("record", gif->Error);
        if (type == TERMINATE_RECORD_TYPE) break;
        GifByteType* block = nullptr;
        if (type == IMAGE_DESC_RECORD_TYPE) {
            int codeSize = 0;
            if (DGifGetImageDesc(gif) != GIF_OK || DGifGetCode(gif, &codeSize, &block) != GIF_OK)
                return Fail("image", gif->Error);
            while (block != nullptr)
                if (DGifGetCodeNext(gif, &block) != GIF_OK) return Fail("code", gif->Error);
            ++frames;
        } else if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            if (DGifGetExtension(gif, &code, &block) != GIF_OK) return Fail("extension", gif->Error);
            // Each block comes with its length byte first.
            const bool loopBlock = code == APPLICATION_EXT_FUNC_CODE && block != nullptr && IsLoopIdentifier(block);
            while (block != nullptr) {
                if (DGifGetExtensionNext(gif, &block) != GIF_OK) return Fail("extension", gif->Error);
                if (loopBlock && loop < 0 && block != nullptr && block[0] >= 3 && block[1] == 1)
                    loop = block[2] | (block[3] << 8);
            }
        } else {
            std::fprintf(stderr, "gif_reference: unknown record\n");
            return 1;
        }
    }
    if (loop >= 0)
        std::printf("%d %ld\n", frames, loop);
    else
        std::printf("%d null\n", frames);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const bool info = argc == 3 && std::strcmp(argv[1], "info") == 0;
    const bool indices = (argc == 3 || argc == 4) && std::strcmp(argv[1], "indices") == 0;
    const bool blocks = argc == 3 && std::strcmp(argv[1], "blocks") == 0;
    if (!info && !indices && !blocks) {
        std::fprintf(stderr, "usage: gif_reference info FILE | indices FILE N | blocks FILE\n");
        return 2;
    }
    int error = 0;
    TGifFile gif;
    gif.File = DGifOpenFileName(argv[2], &error);
    if (!gif.File) return Fail("open", error);
    if (blocks) return Blocks(gif.File);
    if (DGifSlurp(gif.File) != GIF_OK) return Fail("slurp", gif.File->Error);
    return info ? Info(gif.File) : Indices(gif.File, argc == 4 ? argv[3] : nullptr);
}
