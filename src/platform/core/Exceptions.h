#pragma once
// The one exception hierarchy of the system. Every failure is raised as one of
// these; texts come from the string table (Strings.h).
#include <exception>
#include <string>
#include <utility>

namespace kelmora {

class Exception : public std::exception {
public:
    explicit Exception(std::string message) : FMessage(std::move(message)) {}
    const char* what() const noexcept override { return FMessage.c_str(); }
    const std::string& Message() const noexcept { return FMessage; }
    // The file the error is about, when whoever passes it on knows one; the
    // message itself stays as it is.
    const std::string& FileName() const noexcept { return FFileName; }
    void SetFileName(std::string value) { FFileName = std::move(value); }

private:
    std::string FMessage;
    std::string FFileName;
};

#define KELMORA_EXCEPTION(Name, Base) \
    class Name : public Base {        \
    public:                           \
        using Base::Base;             \
    };

KELMORA_EXCEPTION(EInvalidGraphicOperation, Exception)
KELMORA_EXCEPTION(EInvalidGraphic, Exception)
KELMORA_EXCEPTION(EStreamError, Exception)
KELMORA_EXCEPTION(EReadError, EStreamError)
KELMORA_EXCEPTION(EWriteError, EStreamError)
KELMORA_EXCEPTION(EFOpenError, EStreamError)
KELMORA_EXCEPTION(EClassNotFound, EStreamError)
KELMORA_EXCEPTION(EConvertError, Exception)
KELMORA_EXCEPTION(EListError, Exception)
KELMORA_EXCEPTION(EOutOfResources, Exception)
KELMORA_EXCEPTION(EInvalidOperation, Exception)

#undef KELMORA_EXCEPTION

// The silent abort: a progress handler raises it to stop work; error reports
// do not show it.
class EAbort : public Exception {
public:
    EAbort() : Exception("Operation aborted") {}
    using Exception::Exception;
};

} // namespace kelmora
