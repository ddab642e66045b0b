// Reading a whole input file: regular files to their real end (a kernel
// pseudo-file reports size 0), and FIFOs, pipes and devices as streams, all
// bounded; nothing waits on a FIFO that has no writer.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "gifcli/GifCli.h"
#include "platform/core/Exceptions.h"
#include "platform/core/Strings.h"

namespace kelmora::gifcli {

namespace {

class TDescriptor {
public:
    explicit TDescriptor(int fd) : FFd(fd) {}
    ~TDescriptor() {
        if (FFd >= 0) ::close(FFd);
    }
    TDescriptor(const TDescriptor&) = delete;
    TDescriptor& operator=(const TDescriptor&) = delete;
    int Get() const { return FFd; }

private:
    int FFd;
};

constexpr std::int64_t FirstChunk = std::int64_t(64) << 10;

} // namespace

void ReadInputFile(const std::string& name, TMemoryStream& into, std::int64_t maxBytes) {
    // Non-blocking, so that opening a FIFO nobody writes returns at once
    // (its first read then says end of file).
    const TDescriptor fd(::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.Get() < 0) throw EFOpenError(Format(strings::SFOpenError, name.c_str()));
    struct stat info {};
    if (::fstat(fd.Get(), &info) != 0 || S_ISDIR(info.st_mode))
        throw EFOpenError(Format(strings::SFOpenError, name.c_str()));
    if (::isatty(fd.Get())) throw EReadError(Format(strings::SInputTerminal, name.c_str()));
    const bool regular = S_ISREG(info.st_mode);
    auto tooLarge = [&] {
        throw EReadError(Format(strings::SInputTooLarge, name.c_str(), static_cast<long long>(maxBytes)));
    };
    if (regular && info.st_size > maxBytes) tooLarge();
    // The size stat gives is where reading starts, not where it stops; one
    // byte more shows the end (or a file that grew).
    std::int64_t capacity = std::min(regular && info.st_size > 0 ? info.st_size + 1 : FirstChunk, maxBytes + 1);
    std::int64_t have = 0;
    into.SetSize(capacity);
    for (;;) {
        if (have == capacity) {
            if (capacity > maxBytes) tooLarge();
            capacity = std::min(2 * capacity, maxBytes + 1);
            into.SetSize(capacity);
        }
        const ssize_t n = ::read(fd.Get(), into.Memory() + have, std::size_t(capacity - have));
        if (n > 0) {
            have += n;
        } else if (n == 0) {
            break;
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            // A writer is there but has nothing yet: wait for it, as a pipe's reader does.
            pollfd ready{fd.Get(), POLLIN, 0};
            if (::poll(&ready, 1, -1) < 0 && errno != EINTR)
                throw EReadError(Format(strings::SInputReadError, name.c_str(), std::strerror(errno)));
        } else if (errno != EINTR) {
            throw EReadError(Format(strings::SInputReadError, name.c_str(), std::strerror(errno)));
        }
    }
    into.SetSize(have);
    into.SetPosition(0);
    // An empty regular file is read as it is; an empty stream is most likely
    // a FIFO nobody wrote to.
    if (have == 0 && !regular) throw EReadError(Format(strings::SInputEmpty, name.c_str()));
}

} // namespace kelmora::gifcli
