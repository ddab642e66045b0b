// The process-wide table of clipboard formats registered by name.
#include "platform/graphics/ClipboardFormats.h"

#include <algorithm>
#include <cctype>
#include <mutex>
#include <vector>

#include "platform/graphics/Exceptions.h"

namespace kelmora {

namespace {

std::mutex FormatsLock;
std::vector<std::string>& FormatNames() {
    static std::vector<std::string> Names;
    return Names;
}

bool SameName(const std::string& A, const std::string& B) {
    return A.size() == B.size() && std::equal(A.begin(), A.end(), B.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

} // namespace

TClipboardFormat RegisterClipboardFormat(const std::string& Name) {
    std::lock_guard<std::mutex> Guard(FormatsLock);
    auto& Names = FormatNames();
    for (std::size_t i = 0; i < Names.size(); ++i)
        if (SameName(Names[i], Name)) return TClipboardFormat(FirstRegisteredClipboardFormat + i);
    if (Names.size() >= 0x10000u - FirstRegisteredClipboardFormat) throw EOutOfResources("Too many clipboard formats");
    Names.push_back(Name);
    return TClipboardFormat(FirstRegisteredClipboardFormat + Names.size() - 1);
}

std::string GetClipboardFormatName(TClipboardFormat Format) {
    std::lock_guard<std::mutex> Guard(FormatsLock);
    const auto& Names = FormatNames();
    if (Format < FirstRegisteredClipboardFormat) return {};
    std::size_t i = Format - FirstRegisteredClipboardFormat;
    return i < Names.size() ? Names[i] : std::string();
}

} // namespace kelmora
