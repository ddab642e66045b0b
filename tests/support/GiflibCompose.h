#pragma once
// A GIF composed by giflib as the format says, for tests that check what we
// write against an independent reader: each frame drawn over what the one
// before it left (disposal 2 clears its rectangle, 3 puts back what was under
// it), transparent pixels leaving the screen as it was. Test executables that
// include this link giflib.
#include <gif_lib.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace kelmora::giflibpeer {

struct TComposed {
    int Width = 0, Height = 0;
    // 0xFFRRGGBB where something shows, 0 where nothing does.
    std::vector<std::vector<std::uint32_t>> Screens;
    std::vector<int> Delays;       // hundredths
    std::vector<bool> Transparent; // the frame has a transparent index
};

// False, with giflib's reason, when giflib cannot read the file.
inline bool ComposeWithGiflib(const std::string& path, TComposed& out, std::string& why) {
    int error = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
    if (!gif) {
        why = GifErrorString(error);
        return false;
    }
    const bool read = DGifSlurp(gif) == GIF_OK;
    if (!read) why = GifErrorString(gif->Error);
    out.Width = gif->SWidth;
    out.Height = gif->SHeight;
    std::vector<std::uint32_t> screen(std::size_t(out.Width) * std::size_t(out.Height), 0);
    for (int i = 0; read && i < gif->ImageCount; ++i) {
        const SavedImage& image = gif->SavedImages[i];
        const GifImageDesc& d = image.ImageDesc;
        const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
        GraphicsControlBlock gcb{};
        gcb.TransparentColor = NO_TRANSPARENT_COLOR;
        DGifSavedExtensionToGCB(gif, i, &gcb);
        const std::vector<std::uint32_t> under = screen;
        for (int y = 0; y < d.Height; ++y)
            for (int x = 0; x < d.Width; ++x) {
                const int index = image.RasterBits[std::size_t(y) * std::size_t(d.Width) + std::size_t(x)];
                const int sx = d.Left + x, sy = d.Top + y;
                if (index == gcb.TransparentColor || sx >= out.Width || sy >= out.Height) continue;
                const GifColorType c = map && index < map->ColorCount ? map->Colors[index] : GifColorType{0, 0, 0};
                screen[std::size_t(sy) * std::size_t(out.Width) + std::size_t(sx)] =
                    0xFF000000u | std::uint32_t(c.Red) << 16 | std::uint32_t(c.Green) << 8 | c.Blue;
            }
        out.Screens.push_back(screen);
        out.Delays.push_back(gcb.DelayTime);
        out.Transparent.push_back(gcb.TransparentColor != NO_TRANSPARENT_COLOR);
        if (gcb.DisposalMode == DISPOSE_BACKGROUND)
            for (int y = d.Top; y < std::min(d.Top + d.Height, out.Height); ++y)
                for (int x = d.Left; x < std::min(d.Left + d.Width, out.Width); ++x)
                    screen[std::size_t(y) * std::size_t(out.Width) + std::size_t(x)] = 0;
        else if (gcb.DisposalMode == DISPOSE_PREVIOUS)
            screen = under;
    }
    DGifCloseFile(gif, &error);
    return read;
}

} // namespace kelmora::giflibpeer
