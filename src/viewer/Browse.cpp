// Browsing files: natural name order, the GIFs of a folder, the step order.
#include "viewer/Browse.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace kelmora {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// ASCII only: the process locale (Qt sets it) must not change the order.
char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// Negative, zero or positive as a sorts before, with or after b, in natural order.
int NaturalCompare(const std::string& a, const std::string& b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (IsDigit(a[i]) && IsDigit(b[j])) {
            std::size_t endA = i, endB = j;
            while (endA < a.size() && IsDigit(a[endA])) ++endA;
            while (endB < b.size() && IsDigit(b[endB])) ++endB;
            // Leading zeros do not count towards the value.
            std::size_t startA = i, startB = j;
            while (startA + 1 < endA && a[startA] == '0') ++startA;
            while (startB + 1 < endB && b[startB] == '0') ++startB;
            const std::size_t lengthA = endA - startA, lengthB = endB - startB;
            if (lengthA != lengthB) return lengthA < lengthB ? -1 : 1;
            if (const int c = a.compare(startA, lengthA, b, startB, lengthB); c != 0) return c;
            i = endA;
            j = endB;
            continue;
        }
        const char ca = LowerAscii(a[i]), cb = LowerAscii(b[j]);
        if (ca != cb) return (unsigned char)ca < (unsigned char)cb ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < a.size() || j < b.size()) return i < a.size() ? 1 : -1;
    return 0;
}

bool HasGifExtension(const std::string& name) {
    if (name.size() < 4) return false;
    std::string ext = name.substr(name.size() - 4);
    std::transform(ext.begin(), ext.end(), ext.begin(), LowerAscii);
    return ext == ".gif";
}

std::string FileNameOf(const std::string& path) { return std::filesystem::path(path).filename().string(); }

} // namespace

bool NaturalLess(const std::string& a, const std::string& b) {
    const int c = NaturalCompare(a, b);
    return c != 0 ? c < 0 : a < b;
}

std::vector<std::string> GifFilesOfFolder(const std::string& folder) {
    namespace fs = std::filesystem;
    std::vector<std::string> names;
    std::error_code ec;
    fs::directory_iterator it(folder.empty() ? fs::path(".") : fs::path(folder), ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        std::error_code typeError;
        // Followed through links; a FIFO or device named x.gif is no picture.
        if (HasGifExtension(name) && it->is_regular_file(typeError)) names.push_back(name);
    }
    std::sort(names.begin(), names.end(), NaturalLess);
    std::vector<std::string> paths;
    paths.reserve(names.size());
    for (const std::string& name : names) paths.push_back(folder.empty() ? name : (fs::path(folder) / name).string());
    return paths;
}

void TFileBrowser::SetFileList(std::vector<std::string> files) {
    FList = std::move(files);
    FIndex = 0;
    FCurrent.clear();
}

void TFileBrowser::Shown(const std::string& fileName) {
    if (!FList.empty()) {
        // The shown entry first: the same file may be named twice.
        if (FIndex < FList.size() && FList[FIndex] == fileName) return;
        if (const auto it = std::find(FList.begin(), FList.end(), fileName); it != FList.end()) {
            FIndex = std::size_t(it - FList.begin());
            return;
        }
        FList.clear();
    }
    FCurrent = fileName;
}

std::vector<std::string> TFileBrowser::StepOrder(int direction) const {
    std::vector<std::string> order;
    const bool forward = direction > 0;
    auto walk = [&](const std::vector<std::string>& files, std::size_t from, std::size_t count) {
        const std::size_t n = files.size();
        for (std::size_t k = 0; k < count; ++k)
            order.push_back(files[forward ? (from + k) % n : (from + n - k % n) % n]);
    };
    if (!FList.empty()) {
        const std::size_t n = FList.size();
        walk(FList, forward ? FIndex + 1 : FIndex + n - 1, n - 1);
        return order;
    }
    if (FCurrent.empty()) return order;
    const std::vector<std::string> files = GifFilesOfFolder(std::filesystem::path(FCurrent).parent_path().string());
    if (files.empty()) return order;
    const std::string name = FileNameOf(FCurrent);
    const auto at = std::lower_bound(
        files.begin(), files.end(), name,
        [](const std::string& path, const std::string& n) { return NaturalLess(FileNameOf(path), n); });
    const std::size_t p = std::size_t(at - files.begin()), n = files.size();
    if (at != files.end() && FileNameOf(*at) == name) {
        walk(files, forward ? p + 1 : p + n - 1, n - 1);
    } else {
        // The shown file is gone (or not a GIF): the neighbours by its name.
        walk(files, forward ? p : p + n - 1, n);
    }
    return order;
}

} // namespace kelmora
