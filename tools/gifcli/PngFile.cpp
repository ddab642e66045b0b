// The PNG writer of kelmora-gif: libpng fed row by row, into a temporary file
// renamed over the target on success.
#include "gifcli/PngFile.h"

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/graphics/Exceptions.h"
#include "platform/graphics/Strings.h"

namespace kelmora::gifcli {

namespace {

// libpng reports errors by longjmp, so these steps keep to plain C state: no
// object with a destructor lives in a frame that a longjmp could skip.
struct TPngWriter {
    png_structp Png = nullptr;
    png_infop Info = nullptr;
    char Message[256] = "";
};

void PngError(png_structp png, png_const_charp message) {
    auto* writer = static_cast<TPngWriter*>(png_get_error_ptr(png));
    std::snprintf(writer->Message, sizeof writer->Message, "%s", message);
    png_longjmp(png, 1);
}

void PngWarning(png_structp, png_const_charp) {}

bool PngBegin(TPngWriter& writer, std::FILE* file, int width, int height, int colorType) {
    if (setjmp(png_jmpbuf(writer.Png))) return false;
    png_init_io(writer.Png, file);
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

std::string DirectoryOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Follows symbolic links to the name that is to be written (which may not exist yet).
std::string ResolveLinks(std::string path) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        std::vector<char> target(std::size_t(st.st_size > 0 ? st.st_size : 255) + 1);
        const ssize_t n = readlink(path.c_str(), target.data(), target.size());
        if (n < 0 || std::size_t(n) >= target.size()) return path;
        const std::string link(target.data(), std::size_t(n));
        path = link.front() == '/' ? link : DirectoryOf(path) + "/" + link;
    }
    return path;
}

// The open output: a temporary file to rename, or the target written in place.
struct TOutput {
    std::FILE* File = nullptr;
    std::string Temporary; // empty when writing in place
    TPngWriter Writer;
    ~TOutput() {
        if (Writer.Png) png_destroy_write_struct(&Writer.Png, &Writer.Info);
        if (File) std::fclose(File);
        if (!Temporary.empty()) unlink(Temporary.c_str());
    }
};

[[noreturn]] void WriteFailed(const char* why) {
    throw EWriteError(why && why[0] ? std::string(strings::SWriteError) + ": " + why
                                    : std::string(strings::SWriteError));
}

void Open(TOutput& out, const std::string& path) {
    const std::string target = ResolveLinks(path);
    struct stat st {};
    const bool exists = stat(target.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) {
        // A device or a pipe cannot be replaced by a rename; it is written as it is.
        out.File = std::fopen(target.c_str(), "wb");
    } else {
        const std::string name = target.substr(target.rfind('/') == std::string::npos ? 0 : target.rfind('/') + 1);
        std::string temp = DirectoryOf(target) + "/." + name + ".XXXXXX";
        const int fd = mkstemp(temp.data());
        if (fd >= 0) {
            out.Temporary = temp;
            // The mode a new file would get, or the one the replaced file had.
            mode_t mode = 0;
            if (exists) {
                mode = st.st_mode & 07777;
            } else {
                const mode_t mask = umask(0);
                umask(mask);
                mode = 0666 & ~mask;
            }
            fchmod(fd, mode);
            out.File = fdopen(fd, "wb");
            if (!out.File) close(fd);
        }
    }
    if (!out.File) throw EFOpenError(Format(strings::SFCreateError, path.c_str()));
}

} // namespace

void WritePngFile(const std::string& path, int width, int height, TPngColor color, const TPngRowSource& rows) {
    // PNG has no empty image.
    if (width <= 0 || height <= 0) throw EInvalidGraphicOperation(strings::SInvalidBitmap);
    const int channels = color == TPngColor::Rgba ? 4 : 3;
    std::vector<std::uint8_t> row(std::size_t(width) * std::size_t(channels));

    TOutput out;
    Open(out, path);
    out.Writer.Png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &out.Writer, PngError, PngWarning);
    if (out.Writer.Png) out.Writer.Info = png_create_info_struct(out.Writer.Png);
    if (!out.Writer.Info) WriteFailed("no memory for the PNG writer");

    if (!PngBegin(out.Writer, out.File, width, height,
                  color == TPngColor::Rgba ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB))
        WriteFailed(out.Writer.Message);
    for (int y = 0; y < height; ++y) {
        rows(y, row.data());
        if (!PngRow(out.Writer, row.data())) WriteFailed(out.Writer.Message);
    }
    if (!PngEnd(out.Writer)) WriteFailed(out.Writer.Message);

    std::FILE* file = out.File;
    out.File = nullptr;
    bool written = std::fflush(file) == 0;
    if (written && !out.Temporary.empty()) written = fsync(fileno(file)) == 0;
    const int saved = errno;
    if (std::fclose(file) != 0 || !written) WriteFailed(std::strerror(written ? errno : saved));
    if (!out.Temporary.empty()) {
        if (std::rename(out.Temporary.c_str(), ResolveLinks(path).c_str()) != 0) WriteFailed(std::strerror(errno));
        out.Temporary.clear();
    }
}

} // namespace kelmora::gifcli
