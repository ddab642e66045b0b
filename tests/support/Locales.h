#pragma once
// Runs a piece of a test under several process locales, as Qt's start sets one
// from the environment, and puts the one before back afterwards.
#include <clocale>
#include <functional>
#include <string>
#include <vector>

namespace kelmora {

// Locales whose letter case rules differ from English ones (Turkish and
// Azerbaijani fold I to dotless ı), or whose single-byte form does, beside
// ordinary ones. Debian's locales-all provides them.
inline const std::vector<std::string>& TestLocales() {
    static const std::vector<std::string> Names = {"C",           "C.UTF-8",          "en_US.UTF-8", "de_DE.UTF-8",
                                                   "tr_TR.UTF-8", "tr_TR.ISO-8859-9", "az_AZ.UTF-8"};
    return Names;
}

// Calls body once under each of TestLocales() that this machine has; gives
// the names it ran under.
inline std::vector<std::string> ForEachTestLocale(const std::function<void(const std::string& locale)>& body) {
    const char* current = std::setlocale(LC_ALL, nullptr);
    const std::string before = current != nullptr ? current : "C";
    std::vector<std::string> ran;
    for (const std::string& name : TestLocales()) {
        if (std::setlocale(LC_ALL, name.c_str()) == nullptr) continue;
        ran.push_back(name);
        try {
            body(name);
        } catch (...) {
            std::setlocale(LC_ALL, before.c_str());
            throw;
        }
    }
    std::setlocale(LC_ALL, before.c_str());
    return ran;
}

// True when the machine has a locale that folds I to dotless ı.
inline bool HasTurkishLocale() {
    const char* current = std::setlocale(LC_ALL, nullptr);
    const std::string before = current != nullptr ? current : "C";
    const bool found = std::setlocale(LC_ALL, "tr_TR.UTF-8") != nullptr;
    std::setlocale(LC_ALL, before.c_str());
    return found;
}

} // namespace kelmora
