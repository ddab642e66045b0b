// The process-wide table of clipboard formats registered by name.
#include "platform/graphics/ClipboardFormats.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "platform/core/Exceptions.h"
#include "platform/core/Strings.h"

namespace kelmora {

namespace {

// Numbers names by their place in one list, first plus 0xC000, so entries are only ever appended;
// both functions hold the lock while they use it.
std::mutex FormatsLock;
// Built on first call, so other files' static initializers can already register formats.
std::vector<std::string>& FormatNames() {
    static std::vector<std::string> names;
    return names;
}

} // namespace

TClipboardFormat RegisterClipboardFormat(const std::string& name) {
    std::lock_guard<std::mutex> guard(FormatsLock);
    auto& names = FormatNames();
    for (std::size_t i = 0; i < names.size(); ++i)
        if (SameText(names[i], name)) return TClipboardFormat(FirstRegisteredClipboardFormat + i);
    // Leaves room for 0x4000 names: the last gets 0xFFFF, and one more would wrap to 0 in the
    // 16-bit cast.
    if (names.size() >= 0x10000u - FirstRegisteredClipboardFormat) throw EOutOfResources("Too many clipboard formats");
    names.push_back(name);
    return TClipboardFormat(FirstRegisteredClipboardFormat + names.size() - 1);
}

std::string GetClipboardFormatName(TClipboardFormat format) {
    std::lock_guard<std::mutex> guard(FormatsLock);
    const auto& names = FormatNames();
    if (format < FirstRegisteredClipboardFormat) return {};
    std::size_t i = format - FirstRegisteredClipboardFormat;
    // Returns a copy, because a later registration may reallocate the list.
    return i < names.size() ? names[i] : std::string();
}

} // namespace kelmora
