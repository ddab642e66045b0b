// A decoded frame's indices row by row, and the frame as an RGB PNG.
#include <csetjmp>
#include <cstdio>
#include <functional>
#include <png.h>

#include "gifcli/FrameRows.h"
#include "gifcli/GifCli.h"
#include "platform/graphics/Exceptions.h"
#include "platform/graphics/Strings.h"

namespace kelmora::gifcli {

void ForEachIndexRow(TGIFFrame& Frame, const std::function<void(const std::uint8_t* Row, int Width)>& Visit) {
    TBitmap& bitmap = Frame.Bitmap();
    if (bitmap.GetEmpty()) return;
    const int bpp = bitmap.BitsPerPixel();
    if (!bitmap.IsPaletted())
        throw EInvalidGraphicOperation(strings::SInvalidBitmap);
    const int width = bitmap.Width();
    std::vector<std::uint8_t> row(static_cast<std::size_t>(width));
    for (int y = 0; y < bitmap.Height(); ++y) {
        const std::uint8_t* packed = bitmap.ScanLine(y);
        for (int x = 0; x < width; ++x) {
            const std::uint8_t byte = packed[bpp == 8 ? x : bpp == 4 ? x / 2 : x / 8];
            row[std::size_t(x)] = bpp == 8   ? byte
                                  : bpp == 4 ? std::uint8_t(x % 2 == 0 ? byte >> 4 : byte & 0x0F)
                                             : std::uint8_t((byte >> (7 - x % 8)) & 1);
        }
        Visit(row.data(), width);
    }
}

std::vector<std::uint8_t> FrameIndices(TGIFFrame& Frame) {
    std::vector<std::uint8_t> out;
    ForEachIndexRow(Frame, [&](const std::uint8_t* Row, int Width) { out.insert(out.end(), Row, Row + Width); });
    return out;
}

namespace {

// libpng reports errors by longjmp, so this part keeps to plain C state: no
// object with a destructor lives in a frame that a longjmp could skip.
struct TPngWriter {
    png_structp Png = nullptr;
    png_infop Info = nullptr;
    char Message[256] = "";
};

void PngError(png_structp Png, png_const_charp Message) {
    auto* writer = static_cast<TPngWriter*>(png_get_error_ptr(Png));
    std::snprintf(writer->Message, sizeof writer->Message, "%s", Message);
    png_longjmp(Png, 1);
}

void PngWarning(png_structp, png_const_charp) {}

// Header step and row step; false after a libpng error (message in Writer).
bool PngBegin(TPngWriter& Writer, std::FILE* File, int Width, int Height) {
    if (setjmp(png_jmpbuf(Writer.Png))) return false;
    png_init_io(Writer.Png, File);
    png_set_IHDR(Writer.Png, Writer.Info, png_uint_32(Width), png_uint_32(Height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(Writer.Png, Writer.Info);
    return true;
}

bool PngRow(TPngWriter& Writer, const std::uint8_t* Rgb) {
    if (setjmp(png_jmpbuf(Writer.Png))) return false;
    png_write_row(Writer.Png, Rgb);
    return true;
}

bool PngEnd(TPngWriter& Writer) {
    if (setjmp(png_jmpbuf(Writer.Png))) return false;
    png_write_end(Writer.Png, Writer.Info);
    return true;
}

struct TPngFile {
    std::FILE* File = nullptr;
    TPngWriter Writer;
    ~TPngFile() {
        if (Writer.Png) png_destroy_write_struct(&Writer.Png, &Writer.Info);
        if (File) std::fclose(File);
    }
};

} // namespace

void WriteFramePNG(TGIFFrame& Frame, const std::string& FileName) {
    TBitmap& bitmap = Frame.Bitmap();
    // PNG has no empty image.
    if (bitmap.GetEmpty()) throw EInvalidGraphicOperation(strings::SInvalidBitmap);
    const std::vector<TRGBQuad>& colors = bitmap.ColorTable();

    TPngFile out;
    out.File = std::fopen(FileName.c_str(), "wb");
    if (!out.File) throw EFOpenError(Format(strings::SFCreateError, FileName.c_str()));
    out.Writer.Png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &out.Writer, PngError, PngWarning);
    if (out.Writer.Png) out.Writer.Info = png_create_info_struct(out.Writer.Png);
    if (!out.Writer.Info) throw EOutOfResources(strings::SOutOfResources);

    const auto fail = [&] {
        throw EWriteError(out.Writer.Message[0] ? std::string(strings::SWriteError) + ": " + out.Writer.Message
                                                : std::string(strings::SWriteError));
    };
    if (!PngBegin(out.Writer, out.File, bitmap.Width(), bitmap.Height())) fail();
    std::vector<std::uint8_t> rgb(std::size_t(bitmap.Width()) * 3);
    ForEachIndexRow(Frame, [&](const std::uint8_t* Row, int Width) {
        for (int x = 0; x < Width; ++x) {
            const std::size_t i = Row[x];
            const TRGBQuad quad = i < colors.size() ? colors[i] : TRGBQuad{};
            rgb[std::size_t(x) * 3] = quad.Red;
            rgb[std::size_t(x) * 3 + 1] = quad.Green;
            rgb[std::size_t(x) * 3 + 2] = quad.Blue;
        }
        if (!PngRow(out.Writer, rgb.data())) fail();
    });
    if (!PngEnd(out.Writer)) fail();
    const bool flushed = std::fflush(out.File) == 0;
    if (std::fclose(out.File) != 0 || !flushed) {
        out.File = nullptr;
        throw EWriteError(strings::SWriteError);
    }
    out.File = nullptr;
}

} // namespace kelmora::gifcli
