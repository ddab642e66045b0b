#pragma once
// Shared helpers of the GIF model tests.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "ExceptionText.h"
#include "GifBuilder.h"
#include "gif/GIFImage.h"

namespace kelmora::gifbuilder {

inline void Load(TGIFImage& image, const Bytes& data, bool decodeFirstFrame = true) {
    TMemoryStream s;
    FillStream(s, data);
    image.ReadGIFStream(s.GetSize(), s, decodeFirstFrame);
}

using kelmora::FailureOf;

// Counts change notifications of an image.
struct ChangeCounter {
    int Count = 0;
    explicit ChangeCounter(TGIFImage& image) {
        image.OnChange = [this](TObject*) { ++Count; };
    }
};

// A table of count grey entries: entry i is (i, i, i).
inline std::vector<Rgb> Greys(int count) {
    std::vector<Rgb> t;
    for (int i = 0; i < count; ++i) t.push_back({std::uint8_t(i), std::uint8_t(i), std::uint8_t(i)});
    return t;
}

} // namespace kelmora::gifbuilder
