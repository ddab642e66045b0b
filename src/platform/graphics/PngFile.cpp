// The PNG file writer: libpng fed row by row, straight into the output that
// the one output rule opens.
#include "platform/graphics/PngFile.h"

#include <png.h>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/core/Exceptions.h"
#include "platform/core/OutputFile.h"
#include "platform/core/Strings.h"
#include "platform/graphics/Bitmap.h"

namespace kelmora {

namespace {

// libpng reports errors by longjmp, so these steps keep to plain C state: no
// object with a destructor lives in a frame that a longjmp could skip.
struct TPngWriter {
    png_structp Png = nullptr;
    png_infop Info = nullptr;
    TOutputFile* Output = nullptr;
    int Error = 0; // errno of a failed write
    char Message[256] = "";
};

void PngError(png_structp png, png_const_charp message) {
    auto* writer = static_cast<TPngWriter*>(png_get_error_ptr(png));
    std::snprintf(writer->Message, sizeof writer->Message, "%s", message);
    png_longjmp(png, 1);
}

void PngWarning(png_structp, png_const_charp) {}

void PngWrite(png_structp png, png_bytep data, png_size_t count) {
    auto* writer = static_cast<TPngWriter*>(png_get_io_ptr(png));
    writer->Error = writer->Output->TryWrite(data, count);
    if (writer->Error) png_error(png, "write failed");
}

// The output buffers; it is written out at the end.
void PngFlush(png_structp) {}

bool PngBegin(TPngWriter& writer, int width, int height, int colorType) {
    if (setjmp(png_jmpbuf(writer.Png))) return false;
    png_set_write_fn(writer.Png, &writer, PngWrite, PngFlush);
    png_set_IHDR(writer.Png, writer.Info, png_uint_32(width), png_uint_32(height), 8, colorType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(writer.Png, writer.Info);
    return true;
}

bool PngRow(TPngWriter& writer, const std::uint8_t* row) {
    if (setjmp(png_jmpbuf(writer.Png))) return false;
    png_write_row(writer.Png, row);
    return true;
}

bool PngEnd(TPngWriter& writer) {
    if (setjmp(png_jmpbuf(writer.Png))) return false;
    png_write_end(writer.Png, writer.Info);
    return true;
}

// Frees libpng's state however the writing ends.
struct TPngState {
    TPngWriter Writer;
    ~TPngState() {
        if (Writer.Png) png_destroy_write_struct(&Writer.Png, &Writer.Info);
    }
};

} // namespace

void WritePngFile(const std::string& path, int width, int height, TPngColor color, const TPngRowSource& rows) {
    // PNG has no empty image.
    if (width <= 0 || height <= 0) throw EInvalidGraphicOperation(strings::SInvalidBitmap);
    const int channels = color == TPngColor::Rgba ? 4 : 3;
    std::vector<std::uint8_t> row(std::size_t(width) * std::size_t(channels));

    TOutputFile output(path);
    TPngState state;
    TPngWriter& writer = state.Writer;
    writer.Output = &output;
    writer.Png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &writer, PngError, PngWarning);
    if (writer.Png) writer.Info = png_create_info_struct(writer.Png);
    if (!writer.Info) output.Fail(ENOMEM);
    // A failed write says why; libpng's own errors say what it refused.
    auto failed = [&]() {
        if (writer.Error) output.Fail(writer.Error);
        throw EWriteError(std::string(strings::SWriteError) + ": " + writer.Message);
    };
    if (!PngBegin(writer, width, height, color == TPngColor::Rgba ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB)) failed();
    for (int y = 0; y < height; ++y) {
        rows(y, row.data());
        if (!PngRow(writer, row.data())) failed();
    }
    if (!PngEnd(writer)) failed();
    output.Commit();
}

void WriteRGBAPNG(const TBitmap& picture, const std::string& path) {
    WritePngFile(path, picture.Width(), picture.Height(), TPngColor::Rgba, [&](int y, std::uint8_t* out) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(picture.ScanLine(y));
        for (int x = 0; x < picture.Width(); ++x, out += 4) {
            out[0] = std::uint8_t(row[x] >> 16);
            out[1] = std::uint8_t(row[x] >> 8);
            out[2] = std::uint8_t(row[x]);
            out[3] = std::uint8_t(row[x] >> 24);
        }
    });
}

} // namespace kelmora
