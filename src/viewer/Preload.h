#pragma once
// The command line's first file read on a thread of its own while the window
// system starts, so the window's first paint shows its picture sooner.
#include <future>
#include <memory>
#include <string>

#include "platform/graphics/Graphic.h"

namespace kelmora {

class TFilePreload {
public:
    // Starts reading fileName when its extension is "gif" (any letter case);
    // anything else is left to the load that asks for it.
    explicit TFilePreload(std::string fileName);
    // Waits for a read still running.
    ~TFilePreload();
    TFilePreload(const TFilePreload&) = delete;
    TFilePreload& operator=(const TFilePreload&) = delete;

    // The graphic read from fileName, once: nullptr for another name, a
    // second call, a read that failed (the caller reads the file itself and
    // reports what it finds) or an extension now registered to another class.
    std::unique_ptr<TGraphic> Take(const std::string& fileName);

private:
    std::string FFileName;
    std::future<std::unique_ptr<TGraphic>> FRead;
};

} // namespace kelmora
