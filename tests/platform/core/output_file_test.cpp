// The one output rule: what becomes of each kind of target, the reason a
// failure gives, and the temporary file after a failure or a signal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "ScratchFolder.h"
#include "platform/core/Exceptions.h"
#include "platform/core/OutputFile.h"

namespace kelmora {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// More than the output's buffer and a pipe's, so both fill up on the way.
Bytes NewBytes() {
    Bytes bytes(200000);
    // The second term shifts the pattern as it goes on, so a block lost, doubled or swapped shows
    // up: byte 0 is 0, while byte 256 is 1792 + 1, which is 1 after the cast.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = std::uint8_t(i * 7 + i / 251);
    return bytes;
}

const Bytes OldBytes = {'o', 'l', 'd'};

void Put(const std::string& path, const Bytes& bytes, mode_t mode) {
    // The unnamed stream is closed at the end of this statement, so the bytes are in the file
    // before the mode changes.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // An explicit chmod gives the exact mode whatever the umask is. A failure here leaves Put but
    // not the calling test, because ASSERT only returns from the function it stands in.
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

struct stat Lstat(const std::string& path) {
    // Zeroed first, so a path that cannot be read gives a mode of no file type and the type checks
    // on it fail. A link is described itself and not followed, which the checks for replaced
    // targets need.
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st;
}

// Names in dir that look like our temporary files.
std::vector<std::string> Temporaries(const fs::path& dir) {
    std::vector<std::string> names;
    // Goes into subfolders as well, because the target of a link may lie in another folder than
    // the link and a temporary could be left in either.
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        if (entry.path().filename().string().rfind(".kelmora-", 0) == 0) names.push_back(entry.path().string());
    return names;
}

// One row of the table. Make runs before the write and Check after it with the same folder; what
// they share beyond the path, such as threads and descriptors, lives in variables of the test that
// both capture.
struct TOutputCase {
    const char* Name;
    // Makes the target in dir and gives its path; sets skip when it cannot.
    std::function<std::string(const fs::path& dir, std::string& skip)> Make;
    // The end of the message of the failure, or empty for success.
    std::string Error;
    // Runs after an expected failure too, to show that the target is untouched.
    std::function<void(const fs::path& dir, const std::string& path)> Check;
};

TEST(OutputFileTest, EachKindOfTargetIsReplacedWholeOrWrittenInPlace) {
    const Bytes data = NewBytes();
    // Fixed here so the expected mode does not depend on the shell: 0666 without the bits of 027
    // is 0640. It is put back after the loop.
    const mode_t mask = ::umask(027);
    // The data is larger than a pipe holds, so the writer would block for ever unless another
    // thread drains the other end meanwhile.
    std::thread reader, socketReader, pipeReader;
    Bytes fifoGot, socketGot, pipeGot;
    int fifoKeep = -1, pipeWrite = -1, socketListener = -1;
    // Giving a file to another owner needs root, so the owner is set and checked only then.
    const bool root = ::geteuid() == 0;

    const TOutputCase cases[] = {
        {"a new file gets the mode the umask gives",
         [](const fs::path& dir, std::string&) { return (dir / "new.gif").string(); }, "",
         [&](const fs::path&, const std::string& path) {
             EXPECT_EQ(FileBytes(path), data);
             EXPECT_EQ(Lstat(path).st_mode & 07777, 0640u);
         }},
        {"a 0600 file with a hard link keeps its mode (and owner); the other name keeps the old bytes",
         [&](const fs::path& dir, std::string&) {
             const std::string path = (dir / "secret.gif").string();
             Put(path, OldBytes, 0600);
             if (root) {
                 EXPECT_EQ(::chown(path.c_str(), 4321, 4322), 0);
             }
             // Both names now share one inode. Replacing by rename moves one name to a new inode,
             // which is why the new file has a link count of 1 and this name keeps the old bytes.
             // Writing in place would change both.
             fs::create_hard_link(path, dir / "other-name.gif");
             return path;
         },
         "",
         [&](const fs::path& dir, const std::string& path) {
             EXPECT_EQ(FileBytes(path), data);
             const struct stat st = Lstat(path);
             EXPECT_TRUE(S_ISREG(st.st_mode));
             EXPECT_EQ(st.st_mode & 07777, 0600u);
             EXPECT_EQ(st.st_nlink, 1u);
             if (root) {
                 EXPECT_EQ(st.st_uid, 4321u);
                 EXPECT_EQ(st.st_gid, 4322u);
             }
             EXPECT_EQ(FileBytes((dir / "other-name.gif").string()), OldBytes);
         }},
        {"a symbolic link (relative, from another folder) stays; the file it names is replaced",
         [](const fs::path& dir, std::string&) {
             // With the umask at 027 a newly created file could not have 0604, so finding it again
             // proves the mode was taken from the old file.
             Put((dir / "real.gif").string(), OldBytes, 0604);
             fs::create_directory(dir / "links");
             // The link text counts from the folder of the link, not from the working directory,
             // so the real file is found only if it is resolved there.
             fs::create_symlink("../real.gif", dir / "links" / "out.gif");
             return (dir / "links" / "out.gif").string();
         },
         "",
         [&](const fs::path& dir, const std::string& path) {
             EXPECT_TRUE(fs::is_symlink(path));
             EXPECT_EQ(fs::read_symlink(path), "../real.gif");
             EXPECT_EQ(FileBytes((dir / "real.gif").string()), data);
             EXPECT_EQ(Lstat((dir / "real.gif").string()).st_mode & 07777, 0604u);
         }},
        {"a symbolic link to a name not taken makes that file",
         [](const fs::path& dir, std::string&) {
             // Nothing exists under that name yet. The write has to create it beside the link and
             // leave the link in place.
             fs::create_symlink("made.gif", dir / "dangling.gif");
             return (dir / "dangling.gif").string();
         },
         "",
         [&](const fs::path& dir, const std::string& path) {
             EXPECT_TRUE(fs::is_symlink(path));
             EXPECT_EQ(FileBytes((dir / "made.gif").string()), data);
         }},
        {"a FIFO is written in place and its reader gets every byte",
         [&](const fs::path& dir, std::string&) {
             const std::string path = (dir / "fifo").string();
             EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
             // Held open until the write is done, so neither end waits for
             // the other and a FIFO renamed over still ends the reader.
             fifoKeep = ::open(path.c_str(), O_RDWR);
             // The thread gets end of file once no write end is open, that is, after both the
             // output and fifoKeep are closed.
             reader = std::thread([path, &fifoGot] {
                 const int fd = ::open(path.c_str(), O_RDONLY);
                 char buffer[8192];
                 for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
                     fifoGot.insert(fifoGot.end(), buffer, buffer + n);
                 ::close(fd);
             });
             return path;
         },
         "",
         [&](const fs::path&, const std::string& path) {
             ::close(fifoKeep);
             // The close above has to come first, or the join would wait for a reader that waits
             // for end of file. After the join fifoGot is complete and no longer shared.
             reader.join();
             EXPECT_TRUE(S_ISFIFO(Lstat(path).st_mode));
             EXPECT_EQ(fifoGot, data);
         }},
        {"a listening socket is written in place and takes every byte",
         [&](const fs::path& dir, std::string& skip) {
             const std::string path = (dir / "socket").string();
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             // The address has a fixed field for the path, and the copy below needs one byte more
             // than the path's length for its end mark, so an equal length is already too long.
             if (path.size() >= sizeof address.sun_path) {
                 skip = "the scratch folder's path is too long for a socket";
                 return path;
             }
             std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
             // Kept twice: the local copy goes into the thread by value, the outer variable lets
             // Check shut the socket down later.
             const int listener = socketListener = ::socket(AF_UNIX, SOCK_STREAM, 0);
             EXPECT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
             // Listening starts before the path is handed out, so a connection made before the
             // thread reaches accept waits in the queue and is not refused.
             EXPECT_EQ(::listen(listener, 1), 0);
             socketGot.clear();
             socketReader = std::thread([listener, &socketGot] {
                 const int fd = ::accept(listener, nullptr, nullptr);
                 char buffer[8192];
                 // A failed accept gives -1 and skips the loop, so the thread ends and can be
                 // joined.
                 for (ssize_t n; fd >= 0 && (n = ::read(fd, buffer, sizeof buffer)) > 0;)
                     socketGot.insert(socketGot.end(), buffer, buffer + n);
                 ::close(fd);
             });
             return path;
         },
         "",
         [&](const fs::path&, const std::string& path) {
             ::shutdown(socketListener, SHUT_RDWR); // ends a wait for a writer that never came
             socketReader.join();
             ::close(socketListener);
             EXPECT_TRUE(S_ISSOCK(Lstat(path).st_mode));
             EXPECT_EQ(socketGot, data);
         }},
        {"one of our own descriptors through /proc (as /dev/stdout is) is written as it stands",
         [&](const fs::path&, std::string&) {
             int ends[2];
             EXPECT_EQ(::pipe(ends), 0);
             pipeWrite = ends[1];
             pipeGot.clear();
             // The read end is copied into the thread because the array is gone when Make returns.
             pipeReader = std::thread([fd = ends[0], &pipeGot] {
                 char buffer[8192];
                 for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
                     pipeGot.insert(pipeGot.end(), buffer, buffer + n);
                 ::close(fd);
             });
             // The name leads to the write end of the pipe by its number, as "/proc/self/fd/7"
             // would for descriptor 7. There is no folder here in which a temporary could be made.
             return "/proc/self/fd/" + std::to_string(ends[1]);
         },
         "",
         [&](const fs::path&, const std::string&) {
             ::close(pipeWrite);
             // The reader ends only when every write end is closed, so this join also shows that
             // the output let go of whatever it had opened.
             pipeReader.join();
             EXPECT_EQ(pipeGot, data);
         }},
        {"a character device is written in place, never replaced",
         [](const fs::path& dir, std::string& skip) {
             const std::string path = (dir / "null").string();
             // The node is made in the scratch folder, so a wrong replacement hits this one and
             // not the system's own. Where nodes may not be made, the row is skipped with the
             // reason.
             if (!MakeCharDevice(path, 1, 3)) skip = std::string("device node: ") + std::strerror(errno);
             return path;
         },
         "",
         [](const fs::path&, const std::string& path) {
             const struct stat st = Lstat(path);
             EXPECT_TRUE(S_ISCHR(st.st_mode));
             // The device number is compared as well, since a different device under the same name
             // would pass the type check.
             EXPECT_EQ(st.st_rdev, makedev(1, 3));
         }},
        {"a 255-byte name is replaced",
         [](const fs::path& dir, std::string&) {
             // 251 letters and the 4 of ".gif" make 255, the usual limit for one name on Linux. A
             // temporary name formed by adding to the target's name would be too long.
             const std::string path = (dir / (std::string(251, 'n') + ".gif")).string();
             Put(path, OldBytes, 0644);
             return path;
         },
         "", [&](const fs::path&, const std::string& path) { EXPECT_EQ(FileBytes(path), data); }},
        {"a directory is refused and stays as it was",
         [](const fs::path& dir, std::string&) {
             fs::create_directory(dir / "folder.gif");
             return (dir / "folder.gif").string();
         },
         ": Is a directory",
         [](const fs::path&, const std::string& path) {
             EXPECT_TRUE(fs::is_directory(path));
             // An empty folder also shows that no temporary was put inside it.
             EXPECT_TRUE(fs::is_empty(path));
         }},
        {"a missing folder says so",
         [](const fs::path& dir, std::string&) { return (dir / "none" / "x.gif").string(); },
         ": No such file or directory",
         [](const fs::path& dir, const std::string&) { EXPECT_FALSE(fs::exists(dir / "none")); }},
        {"a full device says so and stays a device",
         [](const fs::path& dir, std::string& skip) {
             const std::string path = (dir / "full").string();
             if (!MakeCharDevice(path, 1, 7)) skip = std::string("device node: ") + std::strerror(errno);
             return path;
         },
         ": No space left on device",
         [](const fs::path&, const std::string& path) { EXPECT_TRUE(S_ISCHR(Lstat(path).st_mode)); }},
    };

    const fs::path scratch = ScratchFolder("kelmora-output");
    for (const TOutputCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // The row's index names its folder, so no row sees the files of another.
        const fs::path dir = scratch / std::to_string(&c - cases);
        fs::create_directories(dir);
        std::string skip;
        const std::string path = c.Make(dir, skip);
        // Check is passed over here, and Check is what joins the threads. A Make that has started
        // a thread must therefore not set skip, or the std::thread is destroyed while joinable and
        // ends the program.
        if (!skip.empty()) {
            std::cout << "[ SKIPPED  ] " << c.Name << ": " << skip << '\n';
            continue;
        }
        std::string error;
        try {
            WriteFileReplacing(path, data);
        } catch (const EStreamError& e) {
            error = e.what();
        }
        if (c.Error.empty()) {
            EXPECT_EQ(error, "");
        } else {
            // The path in the message is the one given to the call, followed by the system's
            // reason.
            EXPECT_EQ(error, "Cannot write " + path + c.Error);
        }
        c.Check(dir, path);
        EXPECT_EQ(Temporaries(dir), std::vector<std::string>());
    }
    ::umask(mask);
    fs::remove_all(scratch);
}

// Runs body in a child process; gives what it printed, "" when all held.
std::string InChild(const std::function<std::string()>& body, int& status) {
    // The local name hides the function, hence the leading colons in the call.
    int pipe[2];
    if (::pipe(pipe) != 0) return "pipe failed";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipe[0]);
        // The body has to report by text: a gtest failure recorded in the child stays in the
        // child's memory and the parent would not see it.
        std::string said;
        try {
            said = body();
        } catch (const std::exception& e) {
            // An exception must not leave this block, or the child would go on running the
            // parent's tests.
            said = std::string("raised: ") + e.what();
        }
        (void)!::write(pipe[1], said.data(), said.size());
        ::_exit(0);
    }
    ::close(pipe[1]);
    std::string said;
    char buffer[512];
    // Reads to the end before waiting for the child. The other way round, a child with more text
    // than the pipe holds would block in its write while the parent waits for it.
    for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof buffer)) > 0;) said.append(buffer, std::size_t(n));
    ::close(pipe[0]);
    ::waitpid(pid, &status, 0);
    return said;
}

TEST(OutputFileTest, AFullFileSystemLeavesTheFileAsItWasAndNoTemporary) {
    const fs::path dir = ScratchFolder("kelmora-output-full");
    int status = 0;
    // The small file system exists only in the child's own mount namespace.
    const std::string said = InChild(
        [&]() -> std::string {
            // A new mount namespace needs privileges. Texts that start with "skip: " turn into a
            // skipped test in the parent.
            if (::unshare(CLONE_NEWNS) != 0) return std::string("skip: unshare: ") + std::strerror(errno);
            // Makes the mounts private, so the one below does not spread back to the namespace the
            // child came from.
            if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
                return std::string("skip: mount: ") + std::strerror(errno);
            if (::mount("kelmora-test", dir.c_str(), "tmpfs", 0, "size=64k") != 0)
                return std::string("skip: tmpfs: ") + std::strerror(errno);
            const std::string path = (dir / "keep.gif").string();
            // Written while there is still room, ahead of the filler.
            Put(path, OldBytes, 0644);
            {
                std::ofstream filler((dir / "filler").string(), std::ios::binary);
                const std::string block(4096, 'f');
                // Flushing each block makes the stream notice the refusal at once, and the loop
                // ends at the first block that does not fit.
                while (filler.write(block.data(), std::streamsize(block.size())) && filler.flush()) {}
            }
            std::string error;
            try {
                WriteFileReplacing(path, NewBytes());
            } catch (const EWriteError& e) {
                error = e.what();
            }
            // Gathers what went wrong in one text, so a single run shows every broken promise; it
            // stays empty when all hold.
            std::string faults;
            if (error != "Cannot write " + path + ": No space left on device") faults += "error: [" + error + "] ";
            if (FileBytes(path) != OldBytes) faults += "the file changed ";
            if (!Temporaries(dir).empty()) faults += "a temporary file stayed ";
            ::umount(dir.c_str());
            return faults;
        },
        status);
    fs::remove_all(dir);
    if (said.rfind("skip: ", 0) == 0) GTEST_SKIP() << said;
    // A child that crashed would have printed nothing, just like a good one, so its exit is
    // checked as well as its text.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(said, "");
}

TEST(OutputFileTest, AKillDuringTheWriteLeavesTheOldFileAndNoTemporary) {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        const fs::path dir = ScratchFolder("kelmora-output-kill");
        const std::string path = (dir / "out.gif").string();
        Put(path, OldBytes, 0644);
        // Two pipes keep the processes in step: the child reports on ready that its data is
        // written, then waits on hold until it is killed.
        int ready[2], hold[2];
        ASSERT_EQ(::pipe(ready), 0);
        ASSERT_EQ(::pipe(hold), 0);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(ready[0]);
            ::close(hold[1]);
            // A writer that is half way and waits: the test's shell may have
            // left the signal ignored, which would leave nothing to test.
            std::signal(signal, SIG_DFL);
            TOutputFile out(path);
            const Bytes data = NewBytes();
            // There is no commit after this, so the data is still under the temporary name when
            // the signal arrives.
            out.Write(data.data(), data.size());
            (void)!::write(ready[1], "r", 1);
            char c;
            (void)!::read(hold[0], &c, 1);
            ::_exit(3); // not killed
        }
        ::close(ready[1]);
        ::close(hold[0]);
        char c = 0;
        // If the child dies early, the read gives 0 since the parent has closed its own write end,
        // and the test fails instead of hanging.
        ASSERT_EQ(::read(ready[0], &c, 1), 1);
        EXPECT_EQ(Temporaries(dir).size(), 1u) << "the write is under way";
        ::kill(pid, signal);
        ::close(hold[1]); // a child that survives the signal ends instead of hanging
        int status = 0;
        ::waitpid(pid, &status, 0);
        ::close(ready[0]);
        // The child has to die of the signal itself. An exit with a code, even after tidying up,
        // would hide from the shell that it was interrupted.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "status " << status;
        EXPECT_EQ(Temporaries(dir), std::vector<std::string>());
        EXPECT_EQ(FileBytes(path), OldBytes);
        fs::remove_all(dir);
    }
}

TEST(OutputFileTest, AnOutputNotCommittedLeavesTheTargetAsItWas) {
    const fs::path dir = ScratchFolder("kelmora-output-abandon");
    const std::string path = (dir / "out.gif").string();
    Put(path, OldBytes, 0644);
    {
        // The inner block ends the output's life without a commit, and the checks after it see
        // what its destructor leaves.
        TOutputFile out(path);
        const Bytes data = NewBytes();
        out.Write(data.data(), data.size());
        // A regular file goes through a temporary, which is why the old bytes can still be read in
        // the next check.
        EXPECT_FALSE(out.InPlace());
        EXPECT_EQ(FileBytes(path), OldBytes) << "intact until the rename";
    }
    EXPECT_EQ(FileBytes(path), OldBytes);
    EXPECT_EQ(Temporaries(dir), std::vector<std::string>());
    fs::remove_all(dir);
}

} // namespace
} // namespace kelmora
