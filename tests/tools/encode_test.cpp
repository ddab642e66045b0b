// `kelmora-gif encode`: pictures of each kind and depth become GIF frames
// that giflib decodes to exactly the input's colours, with their
// transparency, delays and loop count; bad calls fail clearly and leave OUT alone.
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <sstream>

#include "GiflibCompose.h"
#include "PngBuilder.h"
#include "ScratchFolder.h"
#include "gifcli/ComposeCommand.h"
#include "gifcli/GifCli.h"
#include "platform/core/Strings.h"
#include "platform/graphics/AnimatedCursor.h"
#include "platform/graphics/Icon.h"
#include "platform/graphics/PngFormat.h"

namespace kelmora {
namespace {

namespace fs = std::filesystem;

// One frame as giflib reads it: colours (clNone where transparent), delay, loop.
struct PeerFrame {
    // DelayCs counts hundredths of a second, the unit a GIF stores, so a --delay of 250 ms is read
    // back as 25. It is 0 for a frame without a graphic control block. The size is that of the
    // frame's own rectangle, which can be smaller than the screen.
    int Width = 0, Height = 0, DelayCs = 0;
    // Row by row from the top, Width * Height entries, as stored in the frame: nothing is composed
    // over earlier frames. A test that compares whole pictures through this needs output written
    // with --no-optimize, or a file of one frame.
    std::vector<TColor> Pixels;
};
struct PeerImage {
    std::vector<PeerFrame> Frames;
    int Loop = -1; // -1: no loop extension
};

// False when giflib cannot open or fully read the file. Frames are appended to out, and Loop is
// written only where a loop extension is found, so a PeerImage used a second time still holds what
// the earlier file left there.
bool ReadWithGiflib(const std::string& path, PeerImage& out) {
    int error = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
    if (!gif) return false;
    // A failed read does not return at once: ok keeps the loop from running, and control still
    // reaches the close below, which frees what giflib has allocated.
    const bool ok = DGifSlurp(gif) == GIF_OK;
    for (int i = 0; ok && i < gif->ImageCount; ++i) {
        const SavedImage& image = gif->SavedImages[i];
        // A frame's local table takes precedence over the global one, as the GIF format lays down.
        const ColorMapObject* map = image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : gif->SColorMap;
        GraphicsControlBlock gcb{};
        // For a frame without a graphic control block no index may count as transparent.
        // NO_TRANSPARENT_COLOR is -1, which no raster byte can equal, and the zeroed struct gives
        // a delay of 0.
        gcb.TransparentColor = NO_TRANSPARENT_COLOR;
        DGifSavedExtensionToGCB(gif, i, &gcb);
        PeerFrame f;
        f.Width = image.ImageDesc.Width;
        f.Height = image.ImageDesc.Height;
        f.DelayCs = gcb.DelayTime;
        for (int p = 0; p < f.Width * f.Height; ++p) {
            const int index = image.RasterBits[p];
            const GifColorType c = map->Colors[index];
            // The index is compared, not the colour: another table entry with the same red, green
            // and blue as the transparent one is still a visible pixel.
            f.Pixels.push_back(index == gcb.TransparentColor ? clNone : RGB(c.Red, c.Green, c.Blue));
        }
        // The loop count lies in the block after the one with the NETSCAPE2.0 name, so the walk
        // stops one short of the end to keep e + 1 a valid index.
        for (int e = 0; e + 1 < image.ExtensionBlockCount; ++e) {
            const ExtensionBlock& b = image.ExtensionBlocks[e];
            if (b.Function == APPLICATION_EXT_FUNC_CODE && b.ByteCount == 11 &&
                std::memcmp(b.Bytes, "NETSCAPE2.0", 11) == 0) {
                const ExtensionBlock& data = image.ExtensionBlocks[e + 1];
                // The three data bytes are the sub-block id 1 and then the count, low byte first.
                // For --loop 3 they are 1, 3, 0, giving 3 | 0 << 8 = 3; a count of 300 would be 1,
                // 44, 1, giving 44 | 256.
                if (data.ByteCount == 3 && data.Bytes[0] == 1) out.Loop = data.Bytes[1] | (data.Bytes[2] << 8);
            }
        }
        out.Frames.push_back(std::move(f));
    }
    // Everything reached through gif, the saved images and colour tables included, is freed here,
    // so the frames above had to copy their pixels out first.
    DGifCloseFile(gif, &error);
    return ok;
}

// Runs the command in-process on files in a scratch folder. gtest builds a new fixture object for
// each test, and the destructor deletes the folder with all that the test wrote.
class Encode : public ::testing::Test {
protected:
    Encode() : dir(ScratchFolder("kelmora-encode")) {}
    ~Encode() override { fs::remove_all(dir); }
    std::string Path(const std::string& name) const { return (dir / name).string(); }
    // Collects what the callback writes in memory, then puts it in a file of that name in the
    // scratch folder. The full path is returned so that the call can stand directly in an argument
    // list. Saving under a name already used replaces the earlier input.
    std::string Save(const std::string& name, const std::function<void(TStream&)>& write) const {
        TMemoryStream s;
        write(s);
        s.SaveToFile(Path(name));
        return Path(name);
    }
    // The arguments are taken by value, so the subcommand inserted at the front does not show in
    // the caller's list. Err is replaced on each call; since gtest evaluates a streamed message
    // after the condition, "<< Err" prints the error text of the very run that failed.
    int Run(std::vector<std::string> args) {
        args.insert(args.begin(), "encode");
        std::ostringstream out, err;
        const int status = gifcli::Run(args, out, err);
        Err = err.str();
        return status;
    }
    fs::path dir;
    std::string Err;
};

// Colour of pixel (x, y) of the test pictures: colours distinct values.
TColor Colour(int x, int y, int colours) {
    // n runs from 0 to colours - 1. Green holds n itself in one byte, so up to 256 values give
    // distinct colours. Example: (2, 1) of 16 colours is 17 % 16 = 1, hence RGB(37, 1, 254).
    const int n = (x * 7 + y * 3) % colours;
    return RGB(std::uint8_t(n * 37 % 256), std::uint8_t(n), std::uint8_t(255 - n));
}

// The area walked is the frame's own width and height. A failed ASSERT leaves only this helper at
// the first wrong pixel; the calling test carries on with its next statement.
void ExpectColours(const PeerFrame& f, const std::function<TColor(int, int)>& expected) {
    for (int y = 0; y < f.Height; ++y)
        for (int x = 0; x < f.Width; ++x)
            ASSERT_EQ(f.Pixels[std::size_t(y * f.Width + x)], expected(x, y)) << x << "," << y;
}

// Each case has at most 256 colours, as many as a GIF table can hold, so either reduction has to
// give the colours back exactly rather than nearly.
TEST_F(Encode, BitmapsOfEachDepthKeepTheirColours) {
    struct Case {
        TPixelFormat Format;
        int Colours;
        const char* Reduction;
    } cases[] = {{TPixelFormat::pf1bit, 2, "popularity"},    {TPixelFormat::pf4bit, 16, "popularity"},
                 {TPixelFormat::pf8bit, 256, "median-cut"},  {TPixelFormat::pf24bit, 200, "popularity"},
                 {TPixelFormat::pf24bit, 256, "popularity"}, {TPixelFormat::pf24bit, 256, "median-cut"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Colours << " colours, " << c.Reduction);
        // A width of 23 makes the bitmap rows end off a boundary: BMP pads rows to 4 bytes, so a
        // 1-bit row takes 3 bytes and 1 of padding, a 24-bit row 69 bytes and 3 of padding. A
        // reader that skips the padding wrongly would shift every later row.
        TBitmap b(23, 17, c.Format);
        if (b.IsPaletted()) {
            std::vector<TRGBQuad> table;
            for (int n = 0; n < c.Colours; ++n) {
                // Green is 7n cut to one byte. As 7 is odd, 7n modulo 256 does not repeat for n
                // below 256, so even the full table has no two equal entries.
                const TColor col = Colour(n, 0, c.Colours * 7); // n * 7 % (7 * Colours) = 7n: distinct
                table.push_back(TRGBQuad{GetBValue(col), GetGValue(col), GetRValue(col), 0});
            }
            b.SetColorTable(table);
        }
        // The same function draws the source and states what giflib must read, so the two cannot
        // drift apart. In a paletted bitmap the colour comes from its own table: with 16 colours,
        // pixel (3, 4) takes entry (3 + 20) % 16 = 7.
        auto expected = [&](int x, int y) {
            if (!b.IsPaletted()) return Colour(x, y, c.Colours);
            const TRGBQuad q = b.ColorTable()[std::size_t((x + y * 5) % c.Colours)];
            return RGB(q.Red, q.Green, q.Blue);
        };
        for (int y = 0; y < 17; ++y)
            for (int x = 0; x < 23; ++x) b.SetPixelColor(x, y, expected(x, y));
        const std::string in = Save("in.bmp", [&](TStream& s) { b.SaveToStream(s); });
        ASSERT_EQ(Run({"-o", Path("out.gif"), "--reduction", c.Reduction, in}), 0) << Err;
        PeerImage peer;
        ASSERT_TRUE(ReadWithGiflib(Path("out.gif"), peer));
        ASSERT_EQ(peer.Frames.size(), 1u);
        // No case passes --loop, and a single picture must then come out without a loop extension,
        // which is different from a count of 0.
        EXPECT_EQ(peer.Loop, -1);
        ExpectColours(peer.Frames[0], expected);
    }
}

TEST_F(Encode, PngAlphaIconsAndCursorsBecomeTransparentFrames) {
    // 300 colours, so the picture is reduced; the top-left quarter is clear.
    TBitmap picture(30, 20);
    // Serves for drawing and for checking: clNone marks the 10 x 10 pixels at the top left that
    // have to come out transparent.
    auto shown = [](int x, int y) { return x < 10 && y < 10 ? clNone : Colour(x, y, 300); };
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 30; ++x) picture.SetPixelColor(x, y, shown(x, y));
    const std::vector<std::uint8_t> png = WritePNG(picture);
    const std::string pngFile = Save("in.png", [&](TStream& s) { s.WriteBuffer(png.data(), png.size()); });
    // An icon of few colours, and a cursor of two steps showing it.
    TBitmap small(4, 3);
    // A single clear pixel at (1, 1) and at most five colours, few enough for the icon's colours
    // to be checked exactly, unlike those of the reduced picture.
    auto iconShown = [](int x, int y) { return x == 1 && y == 1 ? clNone : Colour(x, y, 5); };
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) small.SetPixelColor(x, y, iconShown(x, y));
    TIcon icon;
    icon.SetImage(small);
    const std::string icoFile = Save("in.ico", [&](TStream& s) { icon.SaveToStream(s); });
    TAnimatedCursorImage cursor;
    // The step times are in sixtieths of a second: 6 / 60 s is 10 hundredths in the GIF, 30 / 60 s
    // is 50. Two different times show that each step keeps its own.
    cursor.AddFrame(icon, 6);
    cursor.AddFrame(icon, 30);
    const std::string aniFile = Save("in.ani", [&](TStream& s) { cursor.SaveToStream(s); });

    for (const char* reduction : {"popularity", "median-cut"}) {
        SCOPED_TRACE(reduction);
        // Whole frames, as giflib reads them raw (the optimised form is tested below).
        ASSERT_EQ(Run({"--no-optimize", "--delay", "250", "--loop", "3", "-o", Path("out.gif"), pngFile, icoFile,
                       aniFile, "--reduction", reduction}),
                  0)
            << Err;
        PeerImage peer;
        ASSERT_TRUE(ReadWithGiflib(Path("out.gif"), peer));
        // One frame from the PNG, one from the icon and two from the cursor, in the order of the
        // arguments.
        ASSERT_EQ(peer.Frames.size(), 4u);
        EXPECT_EQ(peer.Loop, 3);
        const PeerFrame& p = peer.Frames[0];
        EXPECT_EQ(p.DelayCs, 25);
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 30; ++x) {
                const TColor got = p.Pixels[std::size_t(y * 30 + x)];
                // Reduction may change the colours of this picture, so only its transparency is
                // checked: a clear pixel stays clear, and no visible pixel may be given the
                // transparent index.
                if (shown(x, y) == clNone)
                    ASSERT_EQ(got, clNone) << x << "," << y;
                else
                    ASSERT_NE(got, clNone) << x << "," << y << ": a visible pixel must stay visible";
            }
        ExpectColours(peer.Frames[1], iconShown);
        EXPECT_EQ(peer.Frames[1].DelayCs, 25);
        // The cursor's two frames show the same icon, yet both are written, since --no-optimize
        // keeps identical neighbours apart. Their steps carry times of their own, which win over
        // --delay 250.
        ExpectColours(peer.Frames[2], iconShown);
        EXPECT_EQ(peer.Frames[2].DelayCs, 10) << "6 jiffies: 100 ms";
        EXPECT_EQ(peer.Frames[3].DelayCs, 50) << "30 jiffies: 500 ms, not the --delay";
    }
}

TEST_F(Encode, EachComposedFrameShowsItsOwnPictureAndNothingOfTheOnesBefore) {
    // '.' clear; R, G, B, Y opaque. Opaque, two transparent ones in a row, an
    // opaque one, a smaller opaque one, then one as large as the first.
    const std::vector<std::vector<std::string>> pictures = {{"RRRR", "RGGR", "RRRR"},
                                                            {"B..B", "....", "B..B"},
                                                            {"..G.", ".G..", "...."},
                                                            {"YYYY", "YBBY", "YYYY"},
                                                            {"YB", "BY"},
                                                            {"GGGG", "GBBG", "GGGG"}};
    auto colour = [](char c) {
        return c == 'R' ? clRed : c == 'G' ? clLime : c == 'B' ? clBlue : c == 'Y' ? RGB(255, 255, 0) : clNone;
    };
    // No --no-optimize here: the frames are written in the default form, where one may hold only a
    // part of the picture, so the check goes through the composer and not through the raw frames.
    std::vector<std::string> args = {"-o", Path("out.gif")};
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        const auto& rows = pictures[i];
        TBitmap picture(int(rows[0].size()), int(rows.size()));
        for (int y = 0; y < picture.Height(); ++y)
            for (int x = 0; x < picture.Width(); ++x) picture.SetPixelColor(x, y, colour(rows[y][x]));
        const std::vector<std::uint8_t> png = WritePNG(picture);
        args.push_back(
            Save("in" + std::to_string(i) + ".png", [&](TStream& s) { s.WriteBuffer(png.data(), png.size()); }));
    }
    ASSERT_EQ(Run(args), 0) << Err;
    gifcli::TShownFrames shown(Path("out.gif"));
    for (std::size_t n = 0; n < pictures.size(); ++n) {
        SCOPED_TRACE(n);
        const auto& rows = pictures[n];
        const std::unique_ptr<TBitmap> got = shown.Picture(int(n));
        // The screen has the size of the largest picture, and the 2 x 2 picture is shown on it
        // too.
        ASSERT_EQ(got->Width(), 4);
        ASSERT_EQ(got->Height(), 3);
        // Where the picture shows nothing the control shows its background:
        // clear when the image's current frame is transparent, else the
        // image's background colour.
        TGIFImage& image = shown.Image();
        // Asked after Picture has composed frame n, because the background rule depends on the
        // image's current frame.
        const bool clear = image.FrameAt(image.FrameIndex())->TransparentColor() != clNone;
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 4; ++x) {
                const std::uint32_t px = reinterpret_cast<const std::uint32_t*>(got->ScanLine(y))[x];
                // Beyond a smaller picture nothing may show. For the 2 x 2 one, pixel (3, 0) is
                // outside, so the yellow left there by the frame before it would fail the test.
                const bool inside = y < int(rows.size()) && x < int(rows[0].size());
                const TColor want = inside ? colour(rows[y][x]) : clNone;
                // Two ways to show nothing: a clear pixel where the current frame has a
                // transparent colour, otherwise an opaque pixel in the image's background colour.
                if (want == clNone && clear) {
                    EXPECT_FALSE(PixelIsOpaque(px)) << x << "," << y;
                } else {
                    EXPECT_TRUE(PixelIsOpaque(px)) << x << "," << y;
                    EXPECT_EQ(PixelToColor(px), want == clNone ? image.BackgroundColor() : want) << x << "," << y;
                }
            }
    }
}

TEST_F(Encode, BadCallsFailClearlyAndLeaveTheOutputAlone) {
    // The output exists beforehand with known content, so a call that opened or emptied it before
    // failing would be noticed.
    const std::string out = Save("out.gif", [](TStream& s) { s.WriteBuffer("keep", 4); });
    const std::string junk = Save("junk.png", [](TStream& s) { s.WriteBuffer("not a picture", 13); });
    const std::string badIcon = Save("bad.ico", [](TStream& s) {
        // The file ends after these 22 bytes, the size of an ICO header and one directory entry (6
        // + 16), so no image data follows them.
        const std::uint8_t b[] = {0, 0, 1, 0, 1, 0, 4, 4, 0, 0, 1, 0, 32, 0, 99, 0, 0, 0, 22, 0, 0, 0};
        s.WriteBuffer(b, sizeof b);
    });
    // Status 2 stands for a call that is wrong in itself, status 1 for an input that cannot be
    // opened or read.
    struct Case {
        std::vector<std::string> Args;
        int Status;
        std::string Message; // the first line of stderr
    } cases[] = {
        {{"-o", out}, 2, "kelmora-gif: encode needs at least one input"},
        {{junk}, 2, "kelmora-gif: encode needs -o OUT.gif"},
        {{"-o", out, "--reduction", "octree", junk},
         2,
         "kelmora-gif: unknown reduction: octree (popularity, median-cut, fixed-784, fixed-666, channel-ramps, "
         "grayscale)"},
        {{"-o", out, "--delay", "-5", junk}, 2, "kelmora-gif: --delay takes a number from 0 to 655350: -5"},
        {{"-o", out, "--fast", junk}, 2, "kelmora-gif: unknown option: --fast"},
        {{"-o", out, "--loop", "70000", junk}, 2, "kelmora-gif: --loop takes a number from 0 to 65535: 70000"},
        {{"-o", out, "--loop"}, 2, "kelmora-gif: --loop needs a value"},
        {{"-o", out, "--colors", "1", junk}, 2, "kelmora-gif: --colors takes a number from 2 to 256: 1"},
        {{"-o", out, "--colors", "257", junk}, 2, "kelmora-gif: --colors takes a number from 2 to 256: 257"},
        {{"-o", out, "--palette", "octree", junk}, 2, "kelmora-gif: unknown palette: octree (global, per-frame, auto)"},
        {{"-o", out, "--dither", "noise", junk},
         2,
         "kelmora-gif: unknown dither: noise (none, floyd-steinberg, ordered)"},
        {{"-o", out, "--reduction", "popularity", "--colors", "16", junk},
         2,
         "kelmora-gif: --reduction takes no --colors, --palette or --dither"},
        {{"-o", out, junk}, 1, "kelmora-gif: " + junk + ": Not a PNG, BMP, ICO or ANI picture"},
        {{"-o", out, badIcon}, 1, "kelmora-gif: " + badIcon + ": Icon image is not valid"},
        {{"-o", out, Path("missing.bmp")},
         1,
         "kelmora-gif: " + Format(strings::SFOpenError, Path("missing.bmp").c_str())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Message);
        EXPECT_EQ(Run(c.Args), c.Status);
        // Only the first line is compared, so text that follows the message on stderr does not
        // matter here.
        EXPECT_EQ(Err.substr(0, Err.find('\n')), c.Message);
        std::ifstream kept(out);
        // Read again after each case, so a failure names the very call that touched the output.
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "keep");
    }
    std::size_t files = 0;
    // The three are out.gif, junk.png and bad.ico. The missing.bmp of the last case is never
    // created, so a fourth entry could only come from a failed run.
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++files;
    EXPECT_EQ(files, 3u) << "no temporary file is left behind";
}

// Pictures are bounded by --max-pixels (the GIF reader's limit) from their
// headers; the reported bombs are refused; 32-bit bitmap alpha and
// run-length bitmaps come through.
TEST_F(Encode, PicturesAreBoundedFromTheirHeadersAndBitmapAlphaAndRunLengthsComeThrough) {
    auto write = [&](const std::string& name, const pngbuilder::Bytes& bytes) {
        return Save(name, [&](TStream& s) { s.WriteBuffer(bytes.data(), bytes.size()); });
    };
    pngbuilder::Recipe four;
    // 4 x 4 is 16 pixels: the cases below allow it at a limit of 16 and refuse it at 15, so the
    // limit itself is still accepted.
    four.Width = four.Height = 4;
    const std::string png = write("four.png", pngbuilder::Build(four));
    const pngbuilder::Bytes smallIcon = pngbuilder::IconOf(pngbuilder::BlankPNG(4));
    // One icon shown in two steps. The limit counts the pixels of the steps, not of the stored
    // icons: 2 * 16 = 32 passes at 32 and is refused at 31.
    const std::string ani = write("two.ani", pngbuilder::CursorOf({smallIcon}, {0, 0}));
    const std::string icoBomb = write("bomb.ico", pngbuilder::IconBomb());
    const std::string aniBomb = write("bomb.ani", pngbuilder::CursorStepsBomb());
    const std::string out = Path("out.gif");
    // Err is a part of the expected error text and is looked at only when Status is not 0. The
    // last bomb is run without --max-pixels, so its message shows the default limit, 268435456 or
    // 2 to the 28th.
    const struct {
        std::vector<std::string> Args;
        int Status;
        std::string Err;
    } cases[] = {
        {{"--max-pixels", "16", png}, 0, ""},
        {{"--max-pixels", "15", png}, 1, png + ": GIF frame of 4 x 4 pixels is over the limit of 15 pixels"},
        {{"--max-pixels", "32", ani}, 0, ""},
        {{"--max-pixels", "31", ani},
         1,
         ani + ": Animated cursor of 32 pixels in its steps is over the limit of 31 pixels"},
        {{icoBomb}, 1, icoBomb + ": Icon image is not valid"},
        {{aniBomb},
         1,
         aniBomb + ": Animated cursor of 68719476736 pixels in its steps is over the limit of 268435456 pixels"},
        {{"--max-pixels", "0", png}, 2, "not a pixel count: 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Args.front() + " " + c.Args.back());
        std::vector<std::string> args = {"-o", out};
        args.insert(args.end(), c.Args.begin(), c.Args.end());
        EXPECT_EQ(Run(args), c.Status) << Err;
        if (c.Status != 0) {
            EXPECT_NE(Err.find(c.Err), std::string::npos) << Err;
        }
    }

    // A V5 bitmap of 2 x 1 with alpha: one pixel transparent. An RLE8 bitmap
    // of 3 x 2: a run, an end of line, an absolute run.
    std::vector<std::uint8_t> v5 = {'B', 'M'};
    // The file size: 14 bytes of file header, 124 of V5 header and two pixels of 4 bytes, 146 in
    // all. The pixel data start at 138, which is written two lines further down.
    pngbuilder::PutLE32(v5, 14 + 124 + 8);
    pngbuilder::PutLE32(v5, 0);
    pngbuilder::PutLE32(v5, 14 + 124);
    for (std::uint32_t x : {124u, 2u, 1u}) pngbuilder::PutLE32(v5, x);
    pngbuilder::PutLE16(v5, 1);
    pngbuilder::PutLE16(v5, 32);
    // Compression 3 says that channel masks follow. Then come the 8 bytes of pixel data, four
    // zeros for resolution and colour counts, and the masks for red, green, blue and alpha.
    // Without the alpha mask the top byte would not mean transparency.
    for (std::uint32_t x : {3u, 8u, 0u, 0u, 0u, 0u, 0xFF0000u, 0xFF00u, 0xFFu, 0xFF000000u}) pngbuilder::PutLE32(v5, x);
    // Only 70 bytes have been written up to here; the other 68 of the V5 header are filled with
    // zeros so that the pixels start at the offset of 138 given above.
    v5.resize(14 + 124, 0);
    // Stored low byte first, as the masks expect: 0xFF102030 is an opaque RGB(0x10, 0x20, 0x30),
    // while 0x00405060 has alpha 0 and must become clear whatever its colour.
    for (std::uint32_t px : {0xFF102030u, 0x00405060u}) pngbuilder::PutLE32(v5, px);
    std::vector<std::uint8_t> rle = {'B', 'M'};
    // Read in pairs: 3, 1 is three pixels of entry 1; 0, 0 ends the line; 0, 3 announces three
    // literal pixels 0, 1, 2, with a zero to pad them to an even length; 0, 1 ends the bitmap.
    // Adding a literal pixel changes the padding as well.
    const std::vector<std::uint8_t> runs = {3, 1, 0, 0, 0, 3, 0, 1, 2, 0, 0, 1};
    // 14 + 40 + 12 + 12 = 78 bytes: file header, info header, three table entries of 4 bytes, and
    // the runs. The offset of the pixel data is the same sum without the runs, 66.
    pngbuilder::PutLE32(rle, std::uint32_t(14 + 40 + 12 + runs.size()));
    pngbuilder::PutLE32(rle, 0);
    pngbuilder::PutLE32(rle, 14 + 40 + 12);
    for (std::uint32_t x : {40u, 3u, 2u}) pngbuilder::PutLE32(rle, x);
    pngbuilder::PutLE16(rle, 1);
    pngbuilder::PutLE16(rle, 8);
    // Compression 1 is RLE8. The size of the runs follows, then the resolution, and 3 as the
    // number of table entries; left at 0 that number would mean a full table of 256.
    for (std::uint32_t x : {1u, std::uint32_t(runs.size()), 0u, 0u, 3u, 0u}) pngbuilder::PutLE32(rle, x);
    rle.insert(rle.end(), {10, 20, 30, 0, 40, 50, 60, 0, 70, 80, 90, 0}); // blue, green, red, 0
    rle.insert(rle.end(), runs.begin(), runs.end());
    // --no-optimize keeps both frames whole, since their raw pixels are compared below with no
    // composing.
    ASSERT_EQ(
        Run({"--no-optimize", "--reduction", "popularity", "-o", out, write("alpha.bmp", v5), write("rle.bmp", rle)}),
        0)
        << Err;
    PeerImage peer;
    ASSERT_TRUE(ReadWithGiflib(out, peer));
    ASSERT_EQ(peer.Frames.size(), 2u);
    EXPECT_EQ(peer.Frames[0].Pixels, (std::vector<TColor>{RGB(0x10, 0x20, 0x30), clNone}));
    const TColor c0 = RGB(30, 20, 10), c1 = RGB(60, 50, 40), c2 = RGB(90, 80, 70);
    // A BMP of positive height stores its bottom row first, so the run of entry 1 coded first is
    // the lower row and the literal pixels 0, 1, 2 are the upper one.
    EXPECT_EQ(peer.Frames[1].Pixels, (std::vector<TColor>{c0, c1, c2, c1, c1, c1}));
}

// The screens giflib composes from a file (see GiflibCompose.h), with each
// frame's delay added to delays; none when giflib cannot read it.
std::vector<std::vector<std::uint32_t>> ComposeWithGiflib(const std::string& path, int& width, int& height,
                                                          std::vector<int>& delays) {
    giflibpeer::TComposed composed;
    std::string why;
    // On failure width, height and delays are left as the caller had them; the callers notice by
    // comparing the number of screens.
    if (!giflibpeer::ComposeWithGiflib(path, composed, why)) return {};
    width = composed.Width;
    height = composed.Height;
    // Appended rather than assigned, so a caller that wants the delays of one file has to pass an
    // empty vector.
    delays.insert(delays.end(), composed.Delays.begin(), composed.Delays.end());
    return composed.Screens;
}

// --optimize (the default) writes what changed between frames; the pictures
// composed by our control and by giflib are those of --no-optimize and of the
// inputs: a static background with a moving square, identical frames, a
// source frame with clear pixels, a frame that shrinks.
TEST_F(Encode, OptimizedFramesComposeToTheSamePictures) {
    using TPicture = std::function<TColor(int x, int y)>; // clNone: clear
    // Tiles of 4 x 5 pixels in six colours, the same in each picture, so that most of a frame
    // repeats the one before and can be left out.
    auto background = [](int x, int y) { return Colour(x / 4, y / 5, 6); };
    auto square = [&](int left, int top) {
        // Captured by copy because the returned picture outlives this call: references to left and
        // top would dangle by the time it is drawn.
        return TPicture([=](int x, int y) {
            // Black: the colour a new table's transparent entry must not take.
            return x >= left && x < left + 6 && y >= top && y < top + 6 ? clBlack : background(x, y);
        });
    };
    auto hole = TPicture([&](int x, int y) { return x > 10 && x < 30 && y > 5 && y < 20 ? clNone : background(x, y); });
    struct Sequence {
        const char* Name;
        std::vector<TPicture> Pictures;
        std::vector<std::pair<int, int>> Sizes; // empty: 40 x 30 each
        // In the moving square, pictures three to five are alike, so 6 - 2 = 4 frames. In the
        // shrinking sequence the third picture equals the second only inside 20 x 15 and is clear
        // beyond, so it is a change of its own and all four stay.
        std::size_t Frames;                     // written, identical neighbours merged
    } sequences[] = {
        {"moving square",
         {square(0, 0), square(3, 2), square(6, 4), square(6, 4), square(6, 4), square(20, 20)},
         {},
         4},
        {"identical frames", {square(1, 1), square(1, 1), square(1, 1)}, {}, 1},
        {"clear pixels", {square(0, 0), hole, square(12, 8), hole, hole}, {}, 4},
        {"shrinking",
         {square(0, 0), square(2, 2), square(2, 2), square(4, 4)},
         {{40, 30}, {40, 30}, {20, 15}, {40, 30}},
         4},
    };
    for (const Sequence& seq : sequences) {
        SCOPED_TRACE(seq.Name);
        std::vector<std::string> inputs;
        std::vector<std::vector<TColor>> shown; // each source on the 40 x 30 screen
        for (std::size_t i = 0; i < seq.Pictures.size(); ++i) {
            const auto [w, h] = seq.Sizes.empty() ? std::pair(40, 30) : seq.Sizes[i];
            TBitmap picture(w, h);
            // Starts out clear, so the part of the screen that a smaller picture does not cover
            // counts as clear when neighbours are compared.
            std::vector<TColor> screen(40 * 30, clNone);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    picture.SetPixelColor(x, y, seq.Pictures[i](x, y));
                    screen[std::size_t(y * 40 + x)] = seq.Pictures[i](x, y);
                }
            shown.push_back(screen);
            const std::vector<std::uint8_t> png = WritePNG(picture);
            inputs.push_back(
                Save("in" + std::to_string(i) + ".png", [&](TStream& s) { s.WriteBuffer(png.data(), png.size()); }));
        }
        std::vector<std::string> args = {"--delay", "100", "--loop", "0"};
        args.insert(args.end(), inputs.begin(), inputs.end());
        // Puts the options of one run before the shared delay, loop count and inputs, so the two
        // files differ in nothing but --no-optimize and the name.
        auto with = [&](std::vector<std::string> more) {
            more.insert(more.end(), args.begin(), args.end());
            return more;
        };
        ASSERT_EQ(Run(with({"-o", Path("plain.gif"), "--no-optimize"})), 0) << Err;
        ASSERT_EQ(Run(with({"-o", Path("small.gif")})), 0) << Err;
        // Each sequence has content that repeats from frame to frame, so the optimised file must
        // be strictly smaller, not merely no larger.
        EXPECT_LT(fs::file_size(Path("small.gif")), fs::file_size(Path("plain.gif")));

        gifcli::TShownFrames plain(Path("plain.gif")), small(Path("small.gif"));
        int width = 0, height = 0;
        std::vector<int> delays;
        const auto peer = ComposeWithGiflib(Path("small.gif"), width, height, delays);
        ASSERT_EQ(peer.size(), seq.Frames);
        ASSERT_EQ(small.Image().FrameCount(), int(seq.Frames));
        ASSERT_EQ(width, 40);
        ASSERT_EQ(height, 30);
        int total = 0;
        for (int d : delays) total += d;
        // Each input has 100 ms, or 10 hundredths. The moving square's six make 60, spread over
        // four written frames, one of which carries the 30 of the three it stands for.
        EXPECT_EQ(total, 10 * int(seq.Pictures.size())) << "merged frames keep their time";

        std::size_t written = 0;
        for (std::size_t n = 0; n < seq.Pictures.size(); ++n) {
            // Follows the merging: the index moves on only when the screen differs from the one
            // before. For the moving square, inputs 0 to 5 map to written frames 0, 1, 2, 2, 2, 3.
            if (n > 0 && shown[n] != shown[n - 1]) ++written;
            SCOPED_TRACE(testing::Message() << "frame " << n << ", written as " << written);
            const auto ours = small.Picture(int(written));
            // The optimised file is indexed by written frame, the plain one by input, because
            // --no-optimize writes a frame for each input.
            const auto before = plain.Picture(int(n));
            for (int y = 0; y < 30; ++y)
                for (int x = 0; x < 40; ++x) {
                    const TColor want = shown[n][std::size_t(y * 40 + x)];
                    const std::uint32_t got = reinterpret_cast<const std::uint32_t*>(ours->ScanLine(y))[x];
                    const std::uint32_t was = reinterpret_cast<const std::uint32_t*>(before->ScanLine(y))[x];
                    const std::uint32_t theirs = peer[written][std::size_t(y * 40 + x)];
                    // Clear pixels are checked in the optimised file alone, once as our control
                    // shows them and once as giflib composes them, where 0 stands for clear.
                    if (want == clNone) {
                        ASSERT_FALSE(PixelIsOpaque(got)) << x << "," << y;
                        ASSERT_EQ(theirs, 0u) << x << "," << y;
                    } else {
                        ASSERT_TRUE(PixelIsOpaque(got)) << x << "," << y;
                        ASSERT_EQ(PixelToColor(got), want) << x << "," << y;
                        ASSERT_EQ(PixelToColor(was), want) << x << "," << y;
                        // The peer's screens hold 0xFF, red, green and blue from the top byte
                        // down, so the expected value is put together channel by channel instead
                        // of using the TColor as it is.
                        ASSERT_EQ(theirs, 0xFF000000u | GetRValue(want) << 16 | GetGValue(want) << 8 | GetBValue(want))
                            << x << "," << y;
                    }
                }
        }
    }
}

// --colors and --palette: tables at the next power of two of what they hold,
// one global table or one per frame; colours that fit are kept exactly.
TEST_F(Encode, ColourTablesHoldWhatIsAskedAndKeepColoursThatFit) {
    // Three frames of twelve colours each, thirty in all.
    std::vector<std::string> inputs;
    std::vector<std::vector<std::uint32_t>> sources;
    for (int f = 0; f < 3; ++f) {
        TBitmap picture(24, 16);
        std::vector<std::uint32_t> source;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 24; ++x) {
                // Frame f uses the numbers 9f to 9f + 11: 0 to 11, 9 to 20, 18 to 29. Neighbours
                // share three, which leaves 36 - 6 = 30 different colours, too many for one table
                // of 16 but not for one of 32.
                const int n = f * 9 + (x / 2 + y) % 12;
                const TColor c = RGB(std::uint8_t(n * 8), std::uint8_t(255 - n * 5), std::uint8_t(n * 40 % 256));
                picture.SetPixelColor(x, y, c);
                source.push_back(0xFF000000u | GetRValue(c) << 16 | GetGValue(c) << 8 | GetBValue(c));
            }
        sources.push_back(source);
        const std::vector<std::uint8_t> png = WritePNG(picture);
        inputs.push_back(
            Save("in" + std::to_string(f) + ".png", [&](TStream& s) { s.WriteBuffer(png.data(), png.size()); }));
    }
    // Exact follows from the counts: all 30 colours fit one table of 32, and the 12 of a frame fit
    // its own table of 16; 30 in a global 16, or 12 in a table of 8 or 4, do not. Global is -1
    // where only an upper bound is checked, as the default palette mode may choose either kind of
    // table.
    const struct {
        std::vector<std::string> Args;
        int Global;   // entries of the global table (0: none)
        int MaxLocal; // most entries of a local table
        bool Exact;
    } cases[] = {
        {{}, 32, 0, true},
        {{"--colors", "16", "--palette", "per-frame"}, 0, 16, true},
        {{"--colors", "16", "--palette", "global"}, 16, 0, false},
        {{"--colors", "8", "--palette", "per-frame", "--dither", "floyd-steinberg", "--no-optimize"}, 0, 8, false},
        {{"--colors", "4", "--dither", "ordered"}, -1, 4, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Args.size() << " options");
        std::vector<std::string> args = {"-o", Path("out.gif")};
        args.insert(args.end(), c.Args.begin(), c.Args.end());
        args.insert(args.end(), inputs.begin(), inputs.end());
        ASSERT_EQ(Run(args), 0) << Err;
        int error = 0;
        GifFileType* gif = DGifOpenFileName(Path("out.gif").c_str(), &error);
        ASSERT_NE(gif, nullptr);
        ASSERT_EQ(DGifSlurp(gif), GIF_OK);
        // A file with only local tables has no global one, and the pointer is then null.
        const int global = gif->SColorMap ? gif->SColorMap->ColorCount : 0;
        int local = 0;
        for (int i = 0; i < gif->ImageCount; ++i)
            if (const ColorMapObject* m = gif->SavedImages[i].ImageDesc.ColorMap)
                local = std::max(local, m->ColorCount);
        // The counts are taken before this call, which frees the tables they come from.
        DGifCloseFile(gif, &error);
        if (c.Global >= 0) {
            EXPECT_EQ(global, c.Global);
        } else {
            EXPECT_LE(global, 4);
        }
        EXPECT_LE(local, c.MaxLocal);
        int width = 0, height = 0;
        std::vector<int> delays;
        const auto peer = ComposeWithGiflib(Path("out.gif"), width, height, delays);
        ASSERT_EQ(peer.size(), 3u);
        for (std::size_t f = 0; f < 3; ++f) {
            std::set<std::uint32_t> colours(peer[f].begin(), peer[f].end());
            // 0 is the peer's value for a pixel that nothing was drawn on. The sources are opaque
            // throughout, so none may be left, even after heavy reduction or dithering.
            EXPECT_EQ(colours.count(0u), 0u) << "every pixel shows";
            if (c.Exact) {
                EXPECT_EQ(peer[f], sources[f]) << f;
            }
        }
    }
}

// Delays round to the nearest hundredth and are at least 2 unless
// --no-min-delay; IN@MS gives a frame its own. A GIF input gives its frames
// as composed, with its delays and loop count unless others are asked for.
TEST_F(Encode, DelaysRoundAndGifInputsGiveTheirComposedFrames) {
    std::vector<std::string> pngs;
    for (int f = 0; f < 3; ++f) {
        // The clear area differs from picture to picture (x below 2, 5 and 8), so the composed
        // screens differ and no two frames merge, which would add up their delays.
        TBitmap picture(10, 8);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 10; ++x)
                picture.SetPixelColor(x, y, x < 3 * f + 2 && y > f ? clNone : Colour(x + f, y, 9));
        const std::vector<std::uint8_t> png = WritePNG(picture);
        pngs.push_back(
            Save("in" + std::to_string(f) + ".png", [&](TStream& s) { s.WriteBuffer(png.data(), png.size()); }));
    }
    // Returns the delays as giflib reads them and, if asked, the composed screens too. An
    // unreadable file gives no delays, which then fails against the expected list.
    auto peerDelays = [&](const std::string& file, std::vector<std::vector<std::uint32_t>>* screens = nullptr) {
        int w = 0, h = 0;
        std::vector<int> delays;
        auto composed = ComposeWithGiflib(file, w, h, delays);
        if (screens) *screens = composed;
        return delays;
    };
    // Worked out: 15 ms is 1.5 hundredths and rounds up to 2; 4 ms is 0.4 and rounds to 0, then is
    // raised to 2 unless --no-min-delay is given; 5 ms is 0.5 and becomes 1, raised to 2; 1234 ms
    // is 123.4 and becomes 123.
    const struct {
        std::vector<std::string> Args;
        std::vector<int> Delays;
    } cases[] = {
        {{"--delay", "100", pngs[0], pngs[1] + "@15", pngs[2] + "@4"}, {10, 2, 2}},
        {{"--no-min-delay", "--delay", "100", pngs[0], pngs[1] + "@15", pngs[2] + "@4"}, {10, 2, 0}},
        {{"--delay", "5", pngs[0], pngs[1], pngs[2] + "@1234"}, {2, 2, 123}},
        {{"--no-min-delay", "--delay", "5", pngs[0], pngs[1], pngs[2]}, {1, 1, 1}},
        {{"--delay", "0", pngs[0], pngs[1]}, {2, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Args.back());
        std::vector<std::string> args = {"-o", Path("out.gif")};
        args.insert(args.end(), c.Args.begin(), c.Args.end());
        ASSERT_EQ(Run(args), 0) << Err;
        EXPECT_EQ(peerDelays(Path("out.gif")), c.Delays);
    }
    // 655350 ms is 65535 hundredths, the most that the 16-bit delay field of a GIF can hold, so
    // one millisecond more is refused. The status is 1 here, where a bad value for --delay gives
    // 2.
    EXPECT_EQ(Run({"-o", Path("out.gif"), pngs[0] + "@655351"}), 1);

    // The GIF as input, then with a delay of its own.
    ASSERT_EQ(Run({"-o", Path("first.gif"), "--loop", "2", pngs[0] + "@100", pngs[1] + "@200", pngs[2] + "@300"}), 0)
        << Err;
    std::vector<std::vector<std::uint32_t>> first, second, third;
    EXPECT_EQ(peerDelays(Path("first.gif"), &first), (std::vector<int>{10, 20, 30}));
    // Neither --delay nor --loop is passed, so the delays of 10, 20 and 30 and the loop count of 2
    // can only come from the input GIF.
    ASSERT_EQ(Run({"-o", Path("second.gif"), Path("first.gif")}), 0) << Err;
    EXPECT_EQ(peerDelays(Path("second.gif"), &second), (std::vector<int>{10, 20, 30}));
    EXPECT_EQ(second, first);
    PeerImage peer;
    ASSERT_TRUE(ReadWithGiflib(Path("second.gif"), peer));
    EXPECT_EQ(peer.Loop, 2);
    ASSERT_EQ(Run({"-o", Path("third.gif"), "--loop", "0", Path("first.gif") + "@70", pngs[0]}), 0) << Err;
    // @70 applies to each frame of the GIF: 70 ms is 7 hundredths. The picture after it has no
    // delay of its own and there is no --delay, so it stays at 0 and is not raised to 2, unlike an
    // explicit --delay 0.
    EXPECT_EQ(peerDelays(Path("third.gif"), &third), (std::vector<int>{7, 7, 7, 0}));
    EXPECT_EQ(std::vector(third.begin(), third.begin() + 3), first);
    ASSERT_TRUE(ReadWithGiflib(Path("third.gif"), peer));
    // peer still held 2 from the file before, so a 0 here proves that --loop 0 wrote an extension
    // and overrode the count of the input.
    EXPECT_EQ(peer.Loop, 0);
}

// rewrite --optimize re-encodes as encode does and keeps the result only
// when it is smaller; --colors and --dither need it.
TEST_F(Encode, RewriteOptimizeKeepsTheSmallerOfTheTwo) {
    // Written whole, so that the rewrite has something to gain. Each frame gets its own delay, 40
    // to 90 ms, so that a mix-up of delays would show.
    std::vector<std::string> args = {"-o", Path("whole.gif"), "--no-optimize", "--loop", "4"};
    for (int f = 0; f < 6; ++f) {
        TBitmap picture(40, 30);
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x)
                picture.SetPixelColor(x, y, x >= f * 5 && x < f * 5 + 4 && y < 6 ? clRed : Colour(x / 8, y / 6, 7));
        const std::vector<std::uint8_t> png = WritePNG(picture);
        args.push_back(
            Save("in" + std::to_string(f) + ".png", [&](TStream& s) { s.WriteBuffer(png.data(), png.size()); }) + "@" +
            std::to_string(40 + 10 * f));
    }
    ASSERT_EQ(Run(args), 0) << Err;
    // Like Run but for the other subcommand. It shares Err, so the checks on error text read the
    // latest call of either kind.
    auto rewrite = [&](std::vector<std::string> more) {
        more.insert(more.begin(), "rewrite");
        std::ostringstream out, err;
        const int status = gifcli::Run(more, out, err);
        Err = err.str();
        return status;
    };
    ASSERT_EQ(rewrite({Path("whole.gif"), Path("small.gif"), "--optimize"}), 0) << Err;
    // Only a 4 x 6 red box moves over a fixed background, so the optimised file must come out at
    // less than half the size.
    EXPECT_LT(fs::file_size(Path("small.gif")) * 2, fs::file_size(Path("whole.gif")));
    int w = 0, h = 0;
    std::vector<int> wholeDelays, smallDelays;
    // The screens are compared as giflib composes them; the same two calls fill the delay lists
    // for the next check.
    EXPECT_EQ(ComposeWithGiflib(Path("small.gif"), w, h, smallDelays),
              ComposeWithGiflib(Path("whole.gif"), w, h, wholeDelays));
    EXPECT_EQ(smallDelays, wholeDelays);
    PeerImage peer;
    ASSERT_TRUE(ReadWithGiflib(Path("small.gif"), peer));
    EXPECT_EQ(peer.Loop, 4);
    // --no-loop must remove the extension that the input has, so the count is read into a fresh
    // PeerImage, whose Loop starts at -1.
    ASSERT_EQ(rewrite({Path("whole.gif"), Path("none.gif"), "--optimize", "--no-loop", "--colors", "8"}), 0) << Err;
    PeerImage noLoop;
    ASSERT_TRUE(ReadWithGiflib(Path("none.gif"), noLoop));
    EXPECT_EQ(noLoop.Loop, -1);

    // Already as small as it gets: the plain rewrite stays.
    ASSERT_EQ(rewrite({Path("small.gif"), Path("again.gif"), "--optimize"}), 0) << Err;
    ASSERT_EQ(rewrite({Path("small.gif"), Path("plain.gif")}), 0) << Err;
    // Equal sizes are allowed: when re-encoding gains nothing, --optimize must fall back to what
    // the plain rewrite writes, and must never do worse.
    EXPECT_LE(fs::file_size(Path("again.gif")), fs::file_size(Path("plain.gif")));

    EXPECT_EQ(rewrite({Path("whole.gif"), Path("x.gif"), "--colors", "16"}), 2);
    EXPECT_EQ(Err.substr(0, Err.find('\n')), "kelmora-gif: --colors and --dither go with --optimize");
    EXPECT_EQ(rewrite({Path("whole.gif"), Path("x.gif"), "--optimize", "--dither", "x"}), 2);
    EXPECT_EQ(Err.substr(0, Err.find('\n')), "kelmora-gif: unknown dither: x (none, floyd-steinberg, ordered)");
    // Both calls above were wrong in their options, so they must have stopped before creating the
    // output.
    EXPECT_FALSE(fs::exists(Path("x.gif")));
}

// With a tolerance the optimiser may code a pixel as a colour near its own:
// every composed pixel, by our composer and by giflib's reading, stays that
// near, and the data shrinks; without one every pixel is exact.
TEST_F(Encode, AToleranceShrinksTheDataAndIsNeverExceeded) {
    // The screens are handed to the writer directly, with no picture files or command line
    // between, because the tolerance is set on this struct. Pixels are 0xFF, red, green, blue, row
    // by row.
    gifcli::TScreens screens;
    screens.Width = 64;
    screens.Height = 48;
    screens.Loop = 0;
    // A fixed seed, and plain remainders in place of a standard distribution: the generator's
    // sequence is laid down by the C++ standard while the distributions' results are not, so the
    // noise is the same on each platform.
    std::mt19937 rng(3);
    for (int f = 0; f < 4; ++f) { // drifting noisy greys, entries 1 apart
        std::vector<std::uint32_t> s;
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x) {
                // Between 0 and 179 + 3 = 182, so at most 183 greys occur. They fit one table of
                // 256, and any difference found below comes from the tolerance and not from a
                // reduction of colours.
                const std::uint32_t g = std::uint32_t(x * 3 + y + f * 2) % 180 + rng() % 4;
                s.push_back(0xFF000000u | g << 16 | g << 8 | g);
            }
        screens.Frames.push_back(s);
        screens.DelaysCs.push_back(10);
    }
    std::uintmax_t sizes[2] = {};
    // The tolerance is the sum of the squared differences of the three channels. For greys that is
    // 3 * d * d, so 12 allows a step of 2 (3 * 4 = 12) but not of 3 (27), and 0 allows none.
    const std::uint32_t tolerances[2] = {0, 12};
    for (int t = 0; t < 2; ++t) {
        SCOPED_TRACE(tolerances[t]);
        screens.Tolerance = tolerances[t];
        const std::string name = Path("t" + std::to_string(t) + ".gif");
        Save("t" + std::to_string(t) + ".gif",
             [&](TStream& s) { gifcli::WriteScreens(screens, true)->SaveToStream(s); });
        sizes[t] = fs::file_size(name);
        int w = 0, h = 0;
        std::vector<int> delays;
        const auto peer = ComposeWithGiflib(name, w, h, delays);
        gifcli::TShownFrames ours(name);
        ASSERT_EQ(peer.size(), 4u);
        for (int f = 0; f < 4; ++f) {
            const auto picture = ours.Picture(f);
            for (int y = 0; y < 48; ++y)
                for (int x = 0; x < 64; ++x) {
                    const std::uint32_t want = screens.Frames[std::size_t(f)][std::size_t(y * 64 + x)];
                    const std::uint32_t theirs = peer[std::size_t(f)][std::size_t(y * 64 + x)];
                    const std::uint32_t got =
                        OpaquePixel(PixelToColor(reinterpret_cast<const std::uint32_t*>(picture->ScanLine(y))[x]));
                    // Even where a pixel was changed within the tolerance, both composers have to
                    // show the same changed colour.
                    ASSERT_EQ(got, theirs) << f << ": " << x << "," << y;
                    // The sources are grey, so the blue byte stands for all three channels, hence
                    // the factor 3 in the next check.
                    const int d = int(want & 0xFF) - int(got & 0xFF);
                    ASSERT_LE(std::uint32_t(3 * d * d), tolerances[t]) << f << ": " << x << "," << y;
                }
        }
    }
    // The file with the tolerance must be more than a tenth smaller, written with whole numbers:
    // sizes[1] < 0.9 * sizes[0].
    EXPECT_LT(sizes[1] * 10, sizes[0] * 9);
}

// Frames of noise fill the string table many times over, so the optimiser
// tries keeping it full instead of clearing it: giflib composes the written
// frames to exactly the screens, as our composer does.
TEST_F(Encode, FramesThatFillTheStringTableComposeAlikeInGiflib) {
    gifcli::TScreens screens;
    screens.Width = 320;
    screens.Height = 200;
    screens.Loop = 0;
    std::mt19937 rng(11);
    for (int f = 0; f < 3; ++f) {
        std::vector<std::uint32_t> s;
        for (int p = 0; p < 320 * 200; ++p) {
            // Three draws in four give 0; the rest give 0 to 199. That leaves at most 200 colours,
            // so one table holds them all and the comparison can be exact.
            const std::uint32_t v = rng() % 4 ? 0 : rng() % 200; // runs of 0, so strings grow long
            // Each v gives its own colour, since blue is 255 - v: v = 10 becomes RGB(10, 70, 245).
            s.push_back(0xFF000000u | v << 16 | (v * 7 % 256) << 8 | (255 - v));
        }
        // Each frame has 320 * 200 = 64000 pixels of fresh noise, against the 4096 codes at most
        // in a GIF string table, and little in it repeats from the frame before.
        screens.Frames.push_back(s);
        screens.DelaysCs.push_back(10);
    }
    const std::string name =
        Save("noise.gif", [&](TStream& s) { gifcli::WriteScreens(screens, true)->SaveToStream(s); });
    int w = 0, h = 0;
    std::vector<int> delays;
    const auto peer = ComposeWithGiflib(name, w, h, delays);
    gifcli::TShownFrames ours(name);
    ASSERT_EQ(peer.size(), 3u);
    for (int f = 0; f < 3; ++f) {
        // Compared inside ASSERT_TRUE so that a failure names the frame instead of printing two
        // lists of 64000 values.
        ASSERT_TRUE(peer[std::size_t(f)] == screens.Frames[std::size_t(f)]) << f;
        const auto picture = ours.Picture(f);
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 320; ++x)
                ASSERT_EQ(OpaquePixel(PixelToColor(reinterpret_cast<const std::uint32_t*>(picture->ScanLine(y))[x])),
                          screens.Frames[std::size_t(f)][std::size_t(y * 320 + x)])
                    << f << ": " << x << "," << y;
    }
}

} // namespace
} // namespace kelmora
