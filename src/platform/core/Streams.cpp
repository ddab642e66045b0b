// Streams: memory and file streams with the framework's read and write failures.
#include "platform/core/Streams.h"

#include <algorithm>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/core/Strings.h"

namespace kelmora {

std::int64_t TStream::GetSize() {
    const std::int64_t pos = Seek(0, TSeekOrigin::soCurrent);
    const std::int64_t size = Seek(0, TSeekOrigin::soEnd);
    Seek(pos, TSeekOrigin::soBeginning);
    return size;
}

void TStream::SetSize(std::int64_t) { throw EStreamError(strings::SWriteError); }

void TStream::ReadBuffer(void* buffer, std::size_t count) {
    if (count != 0 && Read(buffer, count) != count) throw EReadError(strings::SReadError);
}

void TStream::WriteBuffer(const void* buffer, std::size_t count) {
    if (count != 0 && Write(buffer, count) != count) throw EWriteError(strings::SWriteError);
}

std::uint8_t TStream::ReadByte() {
    std::uint8_t b = 0;
    ReadBuffer(&b, 1);
    return b;
}

std::int64_t TStream::CopyFrom(TStream& source, std::int64_t count) {
    if (count == 0) {
        source.SetPosition(0);
        count = source.GetSize();
    }
    std::uint8_t buffer[64 * 1024];
    std::int64_t left = count;
    while (left > 0) {
        const std::size_t n = std::size_t(std::min<std::int64_t>(left, sizeof buffer));
        source.ReadBuffer(buffer, n);
        WriteBuffer(buffer, n);
        left -= std::int64_t(n);
    }
    return count;
}

std::size_t TMemoryStream::Read(void* buffer, std::size_t count) {
    if (FPosition >= FData.size()) return 0;
    const std::size_t n = std::min(count, FData.size() - FPosition);
    std::memcpy(buffer, FData.data() + FPosition, n);
    FPosition += n;
    return n;
}

std::size_t TMemoryStream::Write(const void* buffer, std::size_t count) {
    if (count == 0) return 0;
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    const std::size_t end = FPosition + count;
    // Room first, growing as a resize would, so a failure changes nothing.
    if (end > FData.capacity()) FData.reserve(std::max(end, 2 * FData.size()));
    // A gap left by a seek past the end reads as zeros; what lies past the
    // old end is appended from the buffer instead of zero-filled and then
    // copied over, which cost a frame's code stream a second pass.
    if (FPosition > FData.size()) FData.resize(FPosition);
    const std::size_t inside = std::min(count, FData.size() - FPosition);
    if (inside > 0) std::memcpy(FData.data() + FPosition, bytes, inside);
    FData.insert(FData.end(), bytes + inside, bytes + count);
    FPosition = end;
    return count;
}

std::int64_t TMemoryStream::Seek(std::int64_t offset, TSeekOrigin origin) {
    std::int64_t base = 0;
    if (origin == TSeekOrigin::soCurrent) base = std::int64_t(FPosition);
    if (origin == TSeekOrigin::soEnd) base = std::int64_t(FData.size());
    const std::int64_t pos = base + offset;
    FPosition = pos < 0 ? 0 : std::size_t(pos);
    return std::int64_t(FPosition);
}

void TMemoryStream::SetSize(std::int64_t size) {
    FData.resize(size < 0 ? 0 : std::size_t(size));
    if (FPosition > FData.size()) FPosition = FData.size();
}

void TMemoryStream::LoadFromStream(TStream& source) {
    source.SetPosition(0);
    const std::int64_t size = source.GetSize();
    FData.resize(std::size_t(size));
    FPosition = 0;
    source.ReadBuffer(FData.data(), FData.size());
}

void TMemoryStream::LoadFromFile(const std::string& path) {
    TFileStream file(path, TFileMode::fmOpenRead);
    LoadFromStream(file);
}

void TMemoryStream::SaveToFile(const std::string& path) {
    TFileStream file(path, TFileMode::fmCreate);
    file.WriteBuffer(FData.data(), FData.size());
}

namespace {

// A regular file opened for reading. Anything else is refused before it is
// opened: opening a FIFO would wait for a writer, for good if none comes. The
// open itself does not wait either, should the name change in between.
std::FILE* OpenRegularForReading(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return nullptr;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    std::FILE* file = nullptr;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && ::fcntl(fd, F_SETFL, 0) == 0) file = ::fdopen(fd, "rb");
    if (file == nullptr) ::close(fd);
    return file;
}

} // namespace

TFileStream::TFileStream(const std::string& path, TFileMode mode) {
    FFile = mode == TFileMode::fmCreate ? std::fopen(path.c_str(), "w+b") : OpenRegularForReading(path);
    // A directory opens for reading on Linux and then claims an absurd size.
    struct stat info {};
    if (FFile != nullptr && (fstat(fileno(FFile), &info) != 0 || !S_ISREG(info.st_mode))) {
        std::fclose(FFile);
        FFile = nullptr;
    }
    if (FFile == nullptr)
        throw EFOpenError(
            Format(mode == TFileMode::fmCreate ? strings::SFCreateError : strings::SFOpenError, path.c_str()));
}

TFileStream::~TFileStream() {
    if (FFile) std::fclose(FFile);
}

std::size_t TFileStream::Read(void* buffer, std::size_t count) { return std::fread(buffer, 1, count, FFile); }

std::size_t TFileStream::Write(const void* buffer, std::size_t count) { return std::fwrite(buffer, 1, count, FFile); }

std::int64_t TFileStream::Seek(std::int64_t offset, TSeekOrigin origin) {
    const int whence = origin == TSeekOrigin::soBeginning ? SEEK_SET
                       : origin == TSeekOrigin::soCurrent ? SEEK_CUR
                                                          : SEEK_END;
    if (std::fseek(FFile, long(offset), whence) != 0) return -1;
    return std::int64_t(std::ftell(FFile));
}

} // namespace kelmora
