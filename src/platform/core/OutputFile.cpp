// Outputs: a regular file is replaced through a temporary file beside it,
// anything else is written in place.
#include "platform/core/OutputFile.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>

#include "platform/core/Exceptions.h"
#include "platform/core/Strings.h"

namespace kelmora {

namespace {

// The temporary files being written, for the signal handler to remove. A
// slot holds the name's characters, owned by its TOutputFile until cleared.
constexpr int PendingSlots = 64;
std::atomic<const char*> Pending[PendingSlots];
static_assert(std::atomic<const char*>::is_always_lock_free);

constexpr int CleanedSignals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void RemovePendingAndRaise(int signal) {
    const int saved = errno;
    for (std::atomic<const char*>& slot : Pending)
        if (const char* name = slot.load()) ::unlink(name);
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    ::sigaction(signal, &standard, nullptr);
    // Delivered with the default action once the handler returns.
    ::raise(signal);
    errno = saved;
}

// Put in place, when a temporary file is made, only over the default action:
// a program that handles or ignores these signals itself keeps its own way.
void InstallHandler() {
    for (int signal : CleanedSignals) {
        struct sigaction old {};
        if (::sigaction(signal, nullptr, &old) != 0) continue;
        if ((old.sa_flags & SA_SIGINFO) || old.sa_handler != SIG_DFL) continue;
        struct sigaction ours {};
        ours.sa_handler = RemovePendingAndRaise;
        sigemptyset(&ours.sa_mask);
        for (int other : CleanedSignals) sigaddset(&ours.sa_mask, other);
        ::sigaction(signal, &ours, nullptr);
    }
}

// Holds the cleaned signals back while a temporary file is made or put in
// place and its slot changes with it.
class TSignalsHeld {
public:
    TSignalsHeld() {
        sigset_t set;
        sigemptyset(&set);
        for (int signal : CleanedSignals) sigaddset(&set, signal);
        ::pthread_sigmask(SIG_BLOCK, &set, &FOld);
    }
    ~TSignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &FOld, nullptr); }
    TSignalsHeld(const TSignalsHeld&) = delete;
    TSignalsHeld& operator=(const TSignalsHeld&) = delete;

private:
    sigset_t FOld;
};

int TakeSlot(const char* name) {
    for (int i = 0; i < PendingSlots; ++i) {
        const char* none = nullptr;
        if (Pending[i].compare_exchange_strong(none, name)) return i;
    }
    return -1; // more outputs at once than slots: this one goes unguarded
}

std::string DirectoryOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool OnProc(const std::string& path) {
    struct statfs fs {};
    return ::statfs(DirectoryOf(path).c_str(), &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
}

// N for /proc/self/fd/N (or the same through our pid or thread-self), else -1.
int OwnDescriptor(const std::string& path) {
    std::string rest;
    for (const std::string& prefix :
         {std::string("/proc/self/fd/"), std::string("/dev/fd/"), std::string("/proc/thread-self/fd/"),
          "/proc/" + std::to_string(::getpid()) + "/fd/"})
        if (path.rfind(prefix, 0) == 0) rest = path.substr(prefix.size());
    if (rest.empty() || rest.size() > 9 || rest.find_first_not_of("0123456789") != std::string::npos) return -1;
    return std::stoi(rest);
}

// A socket cannot be opened by name; a stream socket takes a connection.
int ConnectSocket(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

// Six letters or digits for a temporary name.
std::string RandomSuffix() {
    static constexpr char Letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::uint8_t bytes[6];
    if (::getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != ssize_t(sizeof bytes)) {
        static std::atomic<std::uint64_t> counter{0};
        std::uint64_t seed =
            (std::uint64_t(::getpid()) << 32) ^ std::uint64_t(std::time(nullptr)) ^ ++counter * 0x9E3779B97F4A7C15u;
        for (std::uint8_t& b : bytes) b = std::uint8_t(seed >>= 7);
    }
    std::string suffix;
    for (std::uint8_t b : bytes) suffix += Letters[b % (sizeof Letters - 1)];
    return suffix;
}

int WriteAll(int fd, const std::uint8_t* data, std::size_t count) noexcept {
    while (count > 0) {
        const ssize_t n = ::write(fd, data, count);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return EIO;
        data += n;
        count -= std::size_t(n);
    }
    return 0;
}

constexpr std::size_t BufferSize = std::size_t(64) << 10;

} // namespace

TOutputFile::TOutputFile(std::string fileName) : FFileName(std::move(fileName)) {
    try {
        Open();
    } catch (...) {
        Discard();
        throw;
    }
    FOpened = true;
}

void TOutputFile::Open() {
    if (FFileName == "-") {
        FFd = STDOUT_FILENO;
        FOwnsFd = false;
        return;
    }
    if (FFileName.empty()) Fail(ENOENT);
    // Follow symbolic links to what they name; only a regular file (or a name
    // not taken yet) is replaced.
    std::string path = FFileName;
    bool replace = false;
    struct stat old {};
    bool exists = false;
    for (int hops = 0;; ++hops) {
        if (hops == 40) Fail(ELOOP);
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) {
            if (errno != ENOENT) Fail(errno);
            replace = true;
            break;
        }
        if (S_ISLNK(st.st_mode)) {
            // /dev/stdout and /proc/self/fd/N stand for an open file, not a name.
            if (OnProc(path)) break;
            std::string link(std::size_t(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
            const ssize_t n = ::readlink(path.c_str(), link.data(), link.size());
            if (n < 0) Fail(errno);
            if (std::size_t(n) >= link.size()) Fail(ENAMETOOLONG);
            link.resize(std::size_t(n));
            path = link.front() == '/' ? link : DirectoryOf(path) + "/" + link;
            continue;
        }
        replace = S_ISREG(st.st_mode);
        exists = true;
        old = st;
        break;
    }

    if (!replace) {
        // One of our own descriptors (/dev/stdout): written as it stands, as "-" is.
        if (const int own = OwnDescriptor(path); own >= 0) {
            FFd = ::fcntl(own, F_DUPFD_CLOEXEC, 0);
            if (FFd < 0) Fail(errno);
            return;
        }
        // Opened by the name given, so another link through /proc reaches its open file.
        struct stat st {};
        const bool regular = ::stat(FFileName.c_str(), &st) == 0 && S_ISREG(st.st_mode);
        FFd = ::open(FFileName.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | (regular ? O_TRUNC : 0));
        if (FFd < 0 && errno == ENXIO && S_ISSOCK(st.st_mode)) FFd = ConnectSocket(path);
        if (FFd < 0) Fail(errno);
        return;
    }

    FTarget = path;
    InstallHandler();
    const std::string directory = DirectoryOf(path);
    for (int tries = 0; FFd < 0; ++tries) {
        std::string name = directory + "/.kelmora-" + RandomSuffix();
        const TSignalsHeld held;
        // A new file gets the mode the umask gives; a replacement starts
        // private and takes the old file's owner and mode before any data.
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, exists ? 0600 : 0666);
        if (fd < 0) {
            if (errno == EEXIST && tries < 100) continue;
            Fail(errno);
        }
        FFd = fd;
        FTemporary = std::move(name);
        FSlot = TakeSlot(FTemporary.c_str());
    }
    if (exists) {
        // Keeping the owner needs root; the group may be kept by its member.
        if (::geteuid() == 0)
            (void)::fchown(FFd, old.st_uid, old.st_gid);
        else
            (void)::fchown(FFd, uid_t(-1), old.st_gid);
        if (::fchmod(FFd, old.st_mode & 07777) != 0) Fail(errno);
    }
}

TOutputFile::~TOutputFile() {
    if (!FDone) Discard();
}

void TOutputFile::Discard() noexcept {
    if (FFd >= 0 && FOwnsFd) ::close(FFd);
    FFd = -1;
    if (!FTemporary.empty()) {
        const TSignalsHeld held;
        ::unlink(FTemporary.c_str());
        if (FSlot >= 0) Pending[FSlot].store(nullptr);
        FSlot = -1;
    }
    FDone = true;
}

void TOutputFile::Fail(int error) const {
    const char* name = FFileName == "-" ? "standard output" : FFileName.c_str();
    const std::string message = Format(strings::SFWriteError, name, std::strerror(error));
    if (!FOpened) throw EFOpenError(message);
    throw EWriteError(message);
}

int TOutputFile::TryWrite(const void* data, std::size_t count) noexcept {
    if (FDone) return EBADF;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    if (FBuffer.size() + count > BufferSize) {
        if (const int error = Flush()) return error;
        if (count >= BufferSize) return WriteAll(FFd, bytes, count);
    }
    try {
        if (FBuffer.capacity() < BufferSize) FBuffer.reserve(BufferSize);
    } catch (...) {
        return WriteAll(FFd, bytes, count);
    }
    FBuffer.insert(FBuffer.end(), bytes, bytes + count);
    return 0;
}

void TOutputFile::Write(const void* data, std::size_t count) {
    if (const int error = TryWrite(data, count)) Fail(error);
}

int TOutputFile::Flush() noexcept {
    const int error = WriteAll(FFd, FBuffer.data(), FBuffer.size());
    FBuffer.clear();
    return error;
}

void TOutputFile::Commit() {
    if (FDone) Fail(EBADF);
    if (const int error = Flush()) Fail(error);
    if (InPlace()) {
        const int fd = FFd;
        FFd = -1;
        FDone = true;
        if (FOwnsFd && ::close(fd) != 0 && errno != EINTR) Fail(errno);
        return;
    }
    // EINVAL: the file system has nothing to sync.
    if (::fsync(FFd) != 0 && errno != EINVAL) Fail(errno);
    const int fd = FFd;
    FFd = -1;
    if (::close(fd) != 0 && errno != EINTR) Fail(errno);
    {
        const TSignalsHeld held;
        if (::rename(FTemporary.c_str(), FTarget.c_str()) != 0) Fail(errno);
        if (FSlot >= 0) Pending[FSlot].store(nullptr);
        FSlot = -1;
        FTemporary.clear();
        FDone = true;
    }
    // The new name lasts once its folder is synced too; the file is in place
    // either way, so a folder that cannot be synced is no failure.
    const int directory = ::open(DirectoryOf(FTarget).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory >= 0) {
        (void)::fsync(directory);
        ::close(directory);
    }
}

void WriteFileReplacing(const std::string& fileName, const void* data, std::size_t count) {
    TOutputFile file(fileName);
    file.Write(data, count);
    file.Commit();
}

} // namespace kelmora
