#pragma once
// The one way the system writes a file it is asked to make (a PNG, a GIF, a
// screenshot, a saved picture):
// - a regular file, or a symbolic link to one (followed), is replaced whole: a
//   temporary file with a short name beside it is written, flushed, synced and
//   given the old file's mode (and owner, as root), then renamed into place, so
//   the old file is intact until the rename; other hard links to the old file
//   keep the old contents. SIGINT, SIGTERM and SIGHUP remove the temporary;
// - anything else (a device, a FIFO, a socket, a terminal, a link to one, or a
//   link through /proc such as /dev/stdout) is written in place, never renamed
//   over or removed: a socket by a connection, one of the program's own
//   descriptors as it stands; the name "-" is standard output;
// - a failure raises EFOpenError or EWriteError "Cannot write NAME: reason"
//   and leaves the target as it was (a stream written in place keeps what it
//   was sent).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kelmora {

class TOutputFile {
public:
    // Opens the output for fileName; raises EFOpenError when it cannot.
    explicit TOutputFile(std::string fileName);
    // Without Commit the temporary file is removed and the target is as it was.
    ~TOutputFile();
    TOutputFile(const TOutputFile&) = delete;
    TOutputFile& operator=(const TOutputFile&) = delete;

    // Buffered; raises EWriteError with the reason.
    void Write(const void* data, std::size_t count);
    // The same for callers that must not throw (C callbacks): 0 or an errno.
    int TryWrite(const void* data, std::size_t count) noexcept;
    // Writes out what is buffered, syncs and puts the file in place.
    void Commit();
    [[noreturn]] void Fail(int error) const;

    const std::string& FileName() const { return FFileName; }
    // True when the target is written in place rather than replaced.
    bool InPlace() const { return FTemporary.empty(); }

private:
    void Open();
    int Flush() noexcept;
    void Discard() noexcept;

    std::string FFileName;
    std::string FTarget;    // the name the temporary is renamed to
    std::string FTemporary; // empty when writing in place
    int FSlot = -1;         // in the table the signal handler reads
    int FFd = -1;
    bool FOwnsFd = true;
    bool FOpened = false;
    bool FDone = false;
    std::vector<std::uint8_t> FBuffer;
};

// Writes count bytes to fileName by the rule above.
void WriteFileReplacing(const std::string& fileName, const void* data, std::size_t count);
inline void WriteFileReplacing(const std::string& fileName, const std::vector<std::uint8_t>& bytes) {
    WriteFileReplacing(fileName, bytes.data(), bytes.size());
}

} // namespace kelmora
