// kelmora-gif rewrite: load a GIF and write it back through our writer. The
// output goes to a temporary file beside OUT and is renamed into place only
// when it is complete, so a failure never leaves OUT half written.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "gifcli/GifCli.h"
#include "platform/graphics/Exceptions.h"
#include "platform/graphics/Strings.h"

namespace kelmora::gifcli {

namespace {

// Removes the temporary file unless it was handed over.
class TTemporaryFile {
public:
    explicit TTemporaryFile(const std::string& beside) : FPath(beside + ".XXXXXX") {
        FFd = ::mkstemp(FPath.data());
        if (FFd < 0) throw EFOpenError(Format(strings::SFCreateError, beside.c_str()));
    }
    ~TTemporaryFile() {
        if (FFd >= 0) ::close(FFd);
        if (!FKept) ::unlink(FPath.c_str());
    }
    TTemporaryFile(const TTemporaryFile&) = delete;
    TTemporaryFile& operator=(const TTemporaryFile&) = delete;

    void Write(const std::uint8_t* data, std::size_t count) {
        while (count > 0) {
            const ssize_t n = ::write(FFd, data, count);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) throw EWriteError(strings::SWriteError);
            data += n;
            count -= std::size_t(n);
        }
    }
    // Closes the file, gives it the mode a new file gets, and moves it to path.
    void RenameTo(const std::string& path) {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        const bool ok = ::fchmod(FFd, 0666 & ~mask) == 0 && ::close(FFd) == 0;
        FFd = -1;
        if (!ok) throw EWriteError(strings::SWriteError);
        if (::rename(FPath.c_str(), path.c_str()) != 0) throw EFOpenError(Format(strings::SFCreateError, path.c_str()));
        FKept = true;
    }

private:
    std::string FPath;
    int FFd = -1;
    bool FKept = false;
};

} // namespace

void SaveFileReplacing(const std::string& fileName, const std::vector<std::uint8_t>& bytes) {
    TTemporaryFile file(fileName);
    file.Write(bytes.data(), bytes.size());
    file.RenameTo(fileName);
}

void RewriteGIF(const std::string& inName, const std::string& outName, const TRewriteOptions& options) {
    TGIFImage image;
    LoadGIF(inName, image);
    if (options.ChangeLoop) image.SetLoopCount(options.Loop);
    TMemoryStream out;
    image.SaveToStream(out);
    SaveFileReplacing(outName, out.Bytes());
}

} // namespace kelmora::gifcli
