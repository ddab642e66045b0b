#pragma once
// Browsing files: the next or previous GIF of the shown file's folder in
// natural name order, or of the files named on the command line.
#include <string>
#include <vector>

namespace kelmora {

// Natural name order: runs of digits compare by their value (file2 before
// file10), other characters by ASCII without case; names equal that way fall
// back to their bytes, so the order is total.
bool NaturalLess(const std::string& a, const std::string& b);

// The regular files named *.gif (any case) in folder, in natural order of
// their names, each as folder / name (just the name when folder is empty).
// An unreadable folder gives none.
std::vector<std::string> GifFilesOfFolder(const std::string& folder);

// Where browsing stands. Following a file browses its folder, read again at
// each step; a list of files (the command line's) is browsed as given.
class TFileBrowser {
public:
    // Browses these files in this order, starting at the first.
    void SetFileList(std::vector<std::string> files);
    // fileName is shown: a step goes on from it. A file of the list moves
    // within the list; any other browses its folder from then on.
    void Shown(const std::string& fileName);
    // The files a step forwards (direction > 0) or backwards tries, in order:
    // every other file once, wrapping at the ends. Empty with nothing shown.
    std::vector<std::string> StepOrder(int direction) const;

private:
    std::vector<std::string> FList;
    std::size_t FIndex = 0;
    // Without a list: the file shown (empty: none).
    std::string FCurrent;
};

} // namespace kelmora
