// The system clipboard through the Qt window system on the offscreen
// platform, whose clipboard lives in the process: what a copy offers other
// programs, and what a paste takes from them.
#include <gtest/gtest.h>

#include <gif_lib.h>

#include <cstring>
#include <memory>

#include "GifBuilder.h"
#include "QtClipboardTestSupport.h"
#include "QtEnvironment.h"
#include "QtTestSupport.h"
#include "gif/GIFImage.h"
#include "platform/graphics/Clipboard.h"
#include "platform/qt/QtClipboard.h"
#include "platform/windowing/Application.h"
#include "viewer/Main.h"

namespace kelmora {
namespace {

using namespace gifbuilder;
using namespace qttest;

// Checks the clipboard from both sides: what a copied GIF image or bitmap offers to other
// programs, and which of the offered forms a paste picks. The environment sets up the window
// system, the application and the GIF registration once, and the tests reach them through two
// global pointers. GIF streams are built in memory, and what is copied out is decoded again with
// giflib, so the result is not judged by the same code that wrote it. The tests share one
// clipboard, so each puts its own content there before reading it.
IWindowSystem* gSystem = nullptr;
TApplication* gApp = nullptr;

// One QApplication and one application object for the whole run.
class QtClipboardEnvironment : public QtEnvironment {
public:
    QtClipboardEnvironment() : QtEnvironment(gSystem, "kelmora_qt_clipboard_tests") {}
    // The base class goes first: it fills gSystem, which was still null when this object was
    // constructed and is dereferenced on the next line.
    void SetUp() override {
        QtEnvironment::SetUp();
        FApp = std::make_unique<TApplication>(*gSystem);
        FRegistration = std::make_unique<TGIFImageRegistration>();
        gApp = FApp.get();
    }
    // Undoes SetUp in reverse. gApp is cleared before its object dies, and the window system goes
    // last because the application was built on it.
    void TearDown() override {
        gApp = nullptr;
        FRegistration.reset();
        FApp.reset();
        QtEnvironment::TearDown();
    }

private:
    std::unique_ptr<TApplication> FApp;
    std::unique_ptr<TGIFImageRegistration> FRegistration;
};

// Registered during static initialisation, before the tests run; googletest takes ownership of the
// object and deletes it.
const auto* const Environment = ::testing::AddGlobalTestEnvironment(new QtClipboardEnvironment);

// Two frames, the second interlaced with a table of its own.
Bytes TwoFrames() {
    return GifBuilder()
        .Screen(4, 3)
        .GlobalTable({{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}})
        .GraphicControl(0x05, 10, 1)
        .Image(FrameRecipe::Pixels(4, 2, {0, 1, 1, 0, 1, 2, 3, 1}))
        .GraphicControl(0x08, 25, 0)
        .Image(FrameRecipe::Pixels(2, 3, {2, 3, 3, 2, 1, 0})
                   .At(2, 0)
                   .Interlace()
                   .Local({{9, 9, 9}, {8, 8, 8}, {7, 7, 7}, {6, 6, 6}}))
        .Trailer()
        .Build();
}

void LoadGif(TGIFImage& image, const Bytes& gif) {
    TMemoryStream s;
    FillStream(s, gif);
    image.LoadFromStream(s);
}

// Each frame's colour indices, row by row, as giflib reads the stream.
std::vector<Bytes> GiflibIndices(const Bytes& gif) {
    struct Source {
        const Bytes* Data;
        std::size_t At = 0;
    } source{&gif};
    // giflib's read callback. It copies no more than what is left, so a stream that ends early
    // gives a short count instead of a read past the buffer.
    auto read = [](GifFileType* file, GifByteType* out, int count) -> int {
        auto* s = static_cast<Source*>(file->UserData);
        const std::size_t n = std::min(std::size_t(count), s->Data->size() - s->At);
        std::memcpy(out, s->Data->data() + s->At, n);
        s->At += n;
        return int(n);
    };
    int error = 0;
    GifFileType* file = DGifOpen(&source, read, &error);
    std::vector<Bytes> frames;
    // A stream that giflib cannot open or read in full gives an empty list, which the callers
    // notice when they compare frame counts.
    if (file == nullptr) return frames;
    if (DGifSlurp(file) == GIF_OK)
        for (int i = 0; i < file->ImageCount; ++i) {
            const SavedImage& image = file->SavedImages[i];
            // One byte per pixel, copied here because DGifCloseFile frees the raster.
            frames.emplace_back(image.RasterBits, image.RasterBits + image.ImageDesc.Width * image.ImageDesc.Height);
        }
    DGifCloseFile(file, &error);
    return frames;
}

// Gives the same layout as GiflibIndices, one byte per pixel and row by row, so the two can be
// compared directly.
Bytes OurIndices(TGIFFrame& frame) {
    TBitmap& b = frame.Bitmap();
    Bytes indices;
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x) indices.push_back(std::uint8_t(b.GetPixelIndex(x, y)));
    return indices;
}

// The length takes four bytes, lowest first: 300 bytes (0x12C) give 2C 01 00 00, then the stream.
Bytes WithLength(const Bytes& gif) {
    const auto n = std::uint32_t(gif.size());
    Bytes block = {std::uint8_t(n), std::uint8_t(n >> 8), std::uint8_t(n >> 16), std::uint8_t(n >> 24)};
    block.insert(block.end(), gif.begin(), gif.end());
    return block;
}

bool Offers(const std::string& type) {
    const auto types = ClipboardMimeTypes();
    return std::find(types.begin(), types.end(), type) != types.end();
}

TEST(QtClipboard, ACopyOffersTheGIFStreamThatGiflibReadsTheExactBlockAndAnImage) {
    TGIFImage image;
    LoadGif(image, TwoFrames());
    Clipboard().Assign(image);

    EXPECT_TRUE(ClipboardHasImage());
    const Bytes stream = ClipboardMimeData(GIFImageMimeType);
    const Bytes block = ClipboardMimeData(GIFBlockMimeType);
    ASSERT_FALSE(stream.empty());
    EXPECT_EQ(block, WithLength(stream)) << "the block is the stream with its length in front";
    const std::vector<Bytes> theirs = GiflibIndices(stream);
    // Has to stop the test on a mismatch, since the loop below indexes theirs by our frame count.
    ASSERT_EQ(int(theirs.size()), image.FrameCount());
    for (int i = 0; i < image.FrameCount(); ++i) EXPECT_EQ(theirs[std::size_t(i)], OurIndices(*image.FrameAt(i))) << i;
}

TEST(QtClipboard, APasteTakesThePrivateBlockFirstThenImageGifThenAnImage) {
    const Bytes one = GifBuilder()
                          .Screen(1, 1)
                          .GlobalTable({{0, 0, 0}, {9, 9, 9}})
                          .Image(FrameRecipe::Pixels(1, 1, {1}))
                          .Trailer()
                          .Build();
    TGIFImage pasted;

    SetClipboardMimeData({{GIFImageMimeType, TwoFrames()}});
    Clipboard().AssignTo(pasted);
    ASSERT_EQ(pasted.FrameCount(), 2);
    // The stream's delay of 25 hundredths of a second is reported in milliseconds.
    EXPECT_EQ(pasted.FrameAt(1)->DelayTime(), 250u);
    // Frame 1's rows are {2, 3}, {3, 2}, {1, 0}, so row 1 starts with 3. Left in interlaced order
    // (rows 0, 2, 1) it would start with 1.
    EXPECT_EQ(pasted.FrameAt(1)->Bitmap().GetPixelIndex(0, 1), 3) << "taken as the stream it is";

    // The two types carry different images on purpose: one frame means the block was taken, two
    // would mean the stream.
    SetClipboardMimeData({{GIFImageMimeType, TwoFrames()}, {GIFBlockMimeType, WithLength(one)}});
    Clipboard().AssignTo(pasted);
    EXPECT_EQ(pasted.FrameCount(), 1);

    // With only a plain picture on offer, the paste has to build a one-frame image from it.
    TBitmap picture(3, 2, TPixelFormat::pf32bit);
    picture.SetPixelColor(2, 1, clBlue);
    SetClipboardImage(picture);
    EXPECT_FALSE(Offers(GIFImageMimeType));
    Clipboard().AssignTo(pasted);
    ASSERT_EQ(pasted.FrameCount(), 1);
    EXPECT_EQ(pasted.Version(), 1);
    EXPECT_EQ(pasted.FrameAt(0)->Bitmap().GetPixelColor(2, 1), clBlue);
}

TEST(QtClipboard, CopyThenPasteKeepsFramesAndCompressedData) {
    TGIFImage source, pasted;
    LoadGif(source, TwoFrames());
    Clipboard().Assign(source);
    Clipboard().AssignTo(pasted);
    ASSERT_EQ(pasted.FrameCount(), 2);
    // Comparing the compressed bytes is stricter than comparing pixels: data packed again could
    // differ and still show the same picture.
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(pasted.FrameAt(i)->GIFItem()->EncodedData->Bytes(),
                  source.FrameAt(i)->GIFItem()->EncodedData->Bytes());
    ASSERT_NE(pasted.FrameAt(0)->FrameBitmap(), nullptr) << "frame 0 from the clipboard's image";
    // Pixel (1, 0) has index 1, which is red in the global table.
    EXPECT_EQ(pasted.FrameAt(0)->FrameBitmap()->GetPixelColor(1, 0), clRed);
}

TEST(QtClipboard, BitmapsOfEveryDepthAreOfferedAndPastedInTheirColours) {
    // Channels of 0 and 255 survive every depth's precision.
    const TColor colours[] = {clRed, clLime, clBlue, clWhite, RGB(255, 0, 255), clBlack};
    for (const TPixelFormat format :
         {TPixelFormat::pf1bit, TPixelFormat::pf4bit, TPixelFormat::pf8bit, TPixelFormat::pf15bit,
          TPixelFormat::pf16bit, TPixelFormat::pf24bit, TPixelFormat::pf32bit}) {
        SCOPED_TRACE(int(format));
        TBitmap picture(3, 2, TPixelFormat::pf32bit);
        for (int i = 0; i < 6; ++i) picture.SetPixelColor(i % 3, i / 3, colours[i]);
        // The expected colours are read after this conversion. One bit per pixel cannot hold six
        // colours, so the result is compared with what the format kept, not with the list.
        picture.SetPixelFormat(format);
        // A failed ASSERT leaves only this lambda, so the loop still goes on to the next format.
        auto expectPicture = [&](const TBitmap& got) {
            ASSERT_EQ(got.Width(), 3);
            ASSERT_EQ(got.Height(), 2);
            for (int i = 0; i < 6; ++i)
                EXPECT_EQ(got.GetPixelColor(i % 3, i / 3), picture.GetPixelColor(i % 3, i / 3)) << i;
        };

        SetClipboardImage(picture);
        const std::unique_ptr<TBitmap> offered = TQtClipboard().ReadBitmap();
        ASSERT_NE(offered, nullptr);
        expectPicture(*offered);

        // A written image made from the bitmap: the paste's frame 0 is the offered image.
        TGIFImage source, pasted;
        source.AddFrame(&picture);
        TMemoryStream written;
        source.SaveToStream(written);
        Clipboard().Assign(source);
        Clipboard().AssignTo(pasted);
        ASSERT_EQ(pasted.FrameCount(), 1);
        ASSERT_NE(pasted.FrameAt(0)->FrameBitmap(), nullptr);
        expectPicture(*pasted.FrameAt(0)->FrameBitmap());
    }
}

TEST(QtClipboard, TheViewersCtrlCAndCtrlVUseTheSystemClipboard) {
    auto* form = gApp->CreateForm<Tfrm_Main>();
    form->Show();
    gSystem->ProcessMessages();
    // Held across both pastes, so it relies on the animator keeping the same image object and
    // changing its content.
    TGIFImage& shown = *form->gif_Animator->Image();

    SendKey(*gSystem, form->Handle(), "Ctrl+C");
    EXPECT_TRUE(ClipboardHasImage());
    const std::vector<Bytes> theirs = GiflibIndices(ClipboardMimeData(GIFImageMimeType));
    ASSERT_EQ(int(theirs.size()), shown.FrameCount());
    for (int i = 0; i < shown.FrameCount(); ++i) EXPECT_EQ(theirs[std::size_t(i)], OurIndices(*shown.FrameAt(i))) << i;

    SetClipboardMimeData({{GIFImageMimeType, TwoFrames()}});
    SendKey(*gSystem, form->Handle(), "Ctrl+V");
    EXPECT_EQ(shown.FrameCount(), 2);
    // The animator takes the pasted image's width: 4 from the GIF's screen, then 5 from the
    // bitmap.
    EXPECT_EQ(form->gif_Animator->Width(), 4);

    TBitmap picture(5, 3, TPixelFormat::pf32bit);
    SetClipboardImage(picture);
    SendKey(*gSystem, form->Handle(), "Ctrl+V");
    EXPECT_EQ(shown.FrameCount(), 1);
    EXPECT_EQ(shown.Version(), 1);
    EXPECT_EQ(form->gif_Animator->Width(), 5);
    // The form goes while the application still exists; the messages processed afterwards let
    // events still queued for it run out.
    delete form;
    gSystem->ProcessMessages();
}

} // namespace
} // namespace kelmora
