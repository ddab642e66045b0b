#pragma once
// Streams: exact reads ("Stream read error", EReadError) and write-all
// ("Stream write error", EWriteError) over memory and files.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/core/Classes.h"

namespace kelmora {

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

class TStream : public TObject {
public:
    const char* ClassName() const override { return "TStream"; }
    // Reads up to count bytes; returns how many were read.
    virtual std::size_t Read(void* buffer, std::size_t count) = 0;
    // Writes up to count bytes; returns how many were written.
    virtual std::size_t Write(const void* buffer, std::size_t count) = 0;
    virtual std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) = 0;
    virtual std::int64_t GetSize();
    virtual void SetSize(std::int64_t size);

    std::int64_t GetPosition() { return Seek(0, TSeekOrigin::soCurrent); }
    void SetPosition(std::int64_t pos) { Seek(pos, TSeekOrigin::soBeginning); }

    // Exactly count bytes, or EReadError "Stream read error".
    void ReadBuffer(void* buffer, std::size_t count);
    // All count bytes, or EWriteError "Stream write error".
    void WriteBuffer(const void* buffer, std::size_t count);
    std::uint8_t ReadByte();
    void WriteByte(std::uint8_t b) { WriteBuffer(&b, 1); }
    // Copies count bytes from source (0: all of source from its start).
    std::int64_t CopyFrom(TStream& source, std::int64_t count);
};

class TMemoryStream : public TStream {
public:
    const char* ClassName() const override { return "TMemoryStream"; }
    std::size_t Read(void* buffer, std::size_t count) override;
    std::size_t Write(const void* buffer, std::size_t count) override;
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
    std::int64_t GetSize() override { return std::int64_t(FData.size()); }
    void SetSize(std::int64_t size) override;

    void Clear() {
        FData.clear();
        FPosition = 0;
    }
    const std::uint8_t* Memory() const { return FData.data(); }
    std::uint8_t* Memory() { return FData.data(); }
    const std::vector<std::uint8_t>& Bytes() const { return FData; }
    void Reserve(std::size_t n) { FData.reserve(n); }
    void LoadFromFile(const std::string& path);
    void SaveToFile(const std::string& path);
    void LoadFromStream(TStream& source);

private:
    std::vector<std::uint8_t> FData;
    std::size_t FPosition = 0;
};

enum class TFileMode { fmOpenRead, fmCreate };

class TFileStream : public TStream {
public:
    // fmOpenRead fails with EFOpenError "Cannot open file ..." (also for
    // anything but a regular file, which it does not open: a FIFO would wait
    // for a writer); fmCreate with EFOpenError "Cannot create file ...".
    TFileStream(const std::string& path, TFileMode mode);
    ~TFileStream() override;
    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;
    const char* ClassName() const override { return "TFileStream"; }
    std::size_t Read(void* buffer, std::size_t count) override;
    std::size_t Write(const void* buffer, std::size_t count) override;
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;

private:
    std::FILE* FFile = nullptr;
};

} // namespace kelmora
