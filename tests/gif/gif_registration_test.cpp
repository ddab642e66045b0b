// The GIF subsystem's registrations, the stored "Data" form and the picture
// holder's assignment into an image.
#include <gtest/gtest.h>

#include <filesystem>

#include "GifTestSupport.h"
#include "ScratchFolder.h"
#include "platform/core/ClassRegistry.h"
#include "platform/graphics/Picture.h"

namespace kelmora {
namespace {

using namespace gifbuilder;

// The packed byte 0x05 sets disposal 1 and the transparent flag, so frame 0 covers the whole 4 x 2
// screen with index 1 transparent and a delay of 10 hundredths. Frame 1 has no graphic control and
// covers only the right half, from x = 2.
Bytes TwoFrames() {
    return GifBuilder()
        .Screen(4, 2)
        .GlobalTable({{0, 0, 0}, {255, 0, 0}})
        .GraphicControl(0x05, 10, 1)
        .Image(FrameRecipe::Pixels(4, 2, {0, 1, 1, 0, 1, 0, 0, 1}))
        .Image(FrameRecipe::Pixels(2, 2, {1, 1, 1, 1}).At(2, 0))
        .Trailer()
        .Build();
}

// The length is passed separately from the bytes so that a test can state a wrong one. It goes in
// low byte first: 300 becomes 2C 01 00 00 and -1 becomes four FF bytes.
Bytes Stored(const Bytes& gif, std::int32_t length) {
    Bytes out = {std::uint8_t(length), std::uint8_t(length >> 8), std::uint8_t(length >> 16),
                 std::uint8_t(std::uint32_t(length) >> 24)};
    out.insert(out.end(), gif.begin(), gif.end());
    return out;
}

// Each test gets the scratch folder for the files a picture loads by name. The folder and
// everything written to it go when the fixture is destroyed, after the test's own locals.
class GIFPictureFiles : public ::testing::Test {
protected:
    GIFPictureFiles() : dir(ScratchFolder("kelmora-gif-registration")) {}
    ~GIFPictureFiles() override { std::filesystem::remove_all(dir); }
    std::string Write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        return WriteScratchFile(dir, name, bytes);
    }
    std::filesystem::path dir;
};

TEST(GIFRegistration, StartUpRegistersOnceAndTheLastShutDownRemovesTheImageClass) {
    // This holds only if no registration object from another test is still alive, so every test
    // keeps its registration as a local.
    EXPECT_EQ(TPicture::FindFileFormat("gif"), nullptr);
    {
        TGIFImageRegistration outer;
        const TClipboardFormat first = GIFClipboardFormat;
        // A copy of the list, taken before the nested start, so its size can be compared with the
        // live list later.
        const auto formats = TPicture::FileFormats();
        const auto gifs = std::count_if(formats.begin(), formats.end(), [](const TFileFormat& f) {
            return f.Extension == "gif" && f.Description == "CompuServe GIF Image" &&
                   f.GraphicClass.Name == "TGIFImage";
        });
        EXPECT_EQ(gifs, 1);
        {
            TGIFImageRegistration inner; // a second start registers nothing more
            EXPECT_EQ(TPicture::FileFormats().size(), formats.size());
        }
        // The inner stop was not the last one.
        ASSERT_NE(TPicture::FindFileFormat("GIF"), nullptr);
        EXPECT_EQ(GIFClipboardFormat, first);
        EXPECT_GE(GIFClipboardFormat, FirstRegisteredClipboardFormat);
        // Registering the name again must hand back the number already held rather than a new one.
        EXPECT_EQ(GIFClipboardFormat, RegisterClipboardFormat("gif image"));
        ASSERT_NE(TPicture::FindClipboardFormat(GIFClipboardFormat), nullptr);
        EXPECT_EQ(TPicture::FindClipboardFormat(GIFClipboardFormat)->Name, "TGIFImage");
        EXPECT_NE(TPicture::GraphicFilter().find("|CompuServe GIF Image (*.gif)|*.gif"), std::string::npos);
        EXPECT_STREQ(FindClass("TGIFImage").Create()->ClassName(), "TGIFImage");
        EXPECT_STREQ(FindClass("TGIFFrame").Create()->ClassName(), "TGIFFrame");
    }
    EXPECT_EQ(TPicture::FindFileFormat("gif"), nullptr);
    // The lookup is made with the number that was valid inside the scope, so it fails because the
    // class is gone and not because the number changed.
    EXPECT_FALSE(TPicture::SupportsClipboardFormat(GIFClipboardFormat));
    // The number stays, and so do the bitmap's registrations.
    EXPECT_NE(GIFClipboardFormat, 0);
    EXPECT_NE(TPicture::FindFileFormat("bmp"), nullptr);
}

TEST_F(GIFPictureFiles, PictureLoadsGIFFilesInAnyLetterCaseAndKeepsItsPictureOnADamagedOne) {
    // Declared before the picture, so it is destroyed after it: the image class stays registered
    // for as long as the picture holds an image.
    TGIFImageRegistration gif;
    TPicture picture;
    picture.LoadFromFile(Write("ANIM.GIF", TwoFrames()));
    auto* image = dynamic_cast<TGIFImage*>(picture.Graphic());
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->FrameCount(), 2);
    EXPECT_NE(image->FrameAt(0)->FrameBitmap(), nullptr); // frame 0 decoded at once
    EXPECT_EQ(FailureOf<Exception>([&] {
                  picture.LoadFromFile(Write("bad.gif", {'G', 'I', 'F', '1'}));
              }),
              "Unknown GIF version");
    // The same pointer as before the failed load: the new image must be read completely before it
    // replaces the held one.
    EXPECT_EQ(picture.Graphic(), image);
}

// A held image reports progress only while the picture has a listener: with
// none, its frames decode on the fast path, which skips the per-code reports.
TEST_F(GIFPictureFiles, PictureHooksProgressOnlyWhileSomeoneListens) {
    TGIFImageRegistration gif;
    const std::string file = Write("anim.gif", TwoFrames());
    TPicture picture;
    picture.LoadFromFile(file);
    ASSERT_NE(picture.Graphic(), nullptr);
    EXPECT_FALSE(picture.Graphic()->OnProgress);

    int reports = 0;
    // The image is already loaded here, so setting the listener has to hook the held graphic as
    // well as later ones.
    picture.SetOnProgress(
        [&](TObject*, TProgressStage, std::uint8_t, bool, const TRect&, const std::string&) { ++reports; });
    ASSERT_TRUE(picture.Graphic()->OnProgress);
    auto* image = dynamic_cast<TGIFImage*>(picture.Graphic());
    ASSERT_NE(image, nullptr);
    // Loading decoded frame 0 only, so asking for frame 1's bitmap is what starts a decode and its
    // reports.
    image->FrameAt(1)->Bitmap();
    EXPECT_GT(reports, 0);

    // Starting again from zero makes the next check count only reports from the load. The new
    // image must therefore be hooked before its data is read.
    reports = 0;
    picture.LoadFromFile(file); // frame 0 is decoded during the load
    EXPECT_GT(reports, 0);
    ASSERT_TRUE(picture.Graphic()->OnProgress);

    picture.SetOnProgress(nullptr);
    EXPECT_FALSE(picture.Graphic()->OnProgress);
}

TEST_F(GIFPictureFiles, AnImageTakesAPictureOnlyWhenThePictureHoldsAGIFImage) {
    TGIFImageRegistration gif;
    TPicture picture;
    picture.LoadFromFile(Write("anim.gif", TwoFrames()));
    auto* loaded = dynamic_cast<TGIFImage*>(picture.Graphic());
    ASSERT_NE(loaded, nullptr);

    TGIFImage target;
    ChangeCounter changes(target);
    target.Assign(&picture);
    EXPECT_EQ(changes.Count, 1);
    EXPECT_TRUE(target.Equals(loaded)); // the stores are shared, not copied
    EXPECT_EQ(target.FrameAt(1)->GIFItem(), loaded->FrameAt(1)->GIFItem());
    // One reference belongs to the loaded image and one to the target.
    EXPECT_EQ(target.GIFData()->RefCount(), 2);

    TBitmap bitmap(3, 3);
    TMemoryStream bmp;
    bitmap.SaveToStream(bmp);
    // This load replaces the graphic that loaded points to, so loaded is not used from here on.
    // The target keeps its frames through its own reference to the data.
    picture.LoadFromFile(Write("still.bmp", bmp.Bytes()));
    EXPECT_EQ(FailureOf<EConvertError>([&] { target.Assign(&picture); }), "Cannot assign a TPicture to a TGIFImage");
    // The refused assignment must neither notify nor clear: the count is still the 1 from the
    // first assignment, and both frames remain.
    EXPECT_EQ(changes.Count, 1);
    EXPECT_EQ(target.FrameCount(), 2);
}

// A filer that reads one defined property from given bytes, as a window
// definition reader does.
class TDataFiler : public TFiler {
public:
    TPersistent* AncestorValue = nullptr;
    std::vector<std::string> Names;
    std::vector<bool> HasData;
    TMemoryStream* Input = nullptr;
    TPersistent* Ancestor() const override { return AncestorValue; }
    void DefineBinaryProperty(const std::string& name, const std::function<void(TStream&)>& readData,
                              const std::function<void(TStream&)>&, bool has) override {
        Names.push_back(name);
        HasData.push_back(has);
        // Reading does not depend on has, because the image being filled is still empty and
        // reports that it has nothing to store. With no input the filer just records the name and
        // the flag.
        if (Input != nullptr) readData(*Input);
    }
};

TEST(GIFStoredData, ReadDataTakesTheLengthPrefixedStreamThroughTheDefinedProperty) {
    const Bytes gif = TwoFrames();
    TMemoryStream input;
    Bytes bytes = Stored(gif, std::int32_t(gif.size()));
    bytes.push_back(0x77); // what follows the stored value
    FillStream(input, bytes);
    TGIFImage image;
    ChangeCounter changes(image);
    TDataFiler filer;
    image.DefineProperties(filer);
    EXPECT_EQ(filer.Names, (std::vector<std::string>{"Data"}));
    EXPECT_EQ(filer.HasData, (std::vector<bool>{false})); // an empty image is not stored
    filer.Input = &input;
    image.DefineProperties(filer);
    EXPECT_EQ(image.FrameCount(), 2);
    EXPECT_EQ(image.FrameIndex(), 0);
    EXPECT_NE(image.FrameAt(0)->FrameBitmap(), nullptr);
    EXPECT_EQ(changes.Count, 1);
    // The read stops right after the four length bytes and the GIF itself, leaving the extra 0x77
    // for whoever reads next.
    EXPECT_EQ(input.GetPosition(), std::int64_t(gif.size() + 4));

    TDataFiler writer;
    image.DefineProperties(writer);
    TGIFImage copy;
    copy.Assign(&image);
    writer.AncestorValue = &copy; // sharing the same data: nothing to write
    image.DefineProperties(writer);
    // The first pass has no ancestor, so the loaded image counts as data to store. The second
    // compares it with a copy that shares its data and finds no difference.
    EXPECT_EQ(writer.HasData, (std::vector<bool>{true, false}));
}

TEST(GIFStoredData, DamagedLengthsFailWithStreamReadError) {
    const Bytes gif = TwoFrames();
    const std::vector<Bytes> inputs = {
        Stored(gif, std::int32_t(gif.size()) + 1), // longer than what follows
        Stored(gif, -1),                           // negative
        {0x10, 0x00},                              // the length itself cut short
    };
    for (const Bytes& bytes : inputs) {
        TMemoryStream input;
        FillStream(input, bytes);
        TGIFImage image;
        EXPECT_EQ(FailureOf<EReadError>([&] { image.ReadData(input); }), "Stream read error");
        // The failed read must leave the image empty, with no partly read frame.
        EXPECT_EQ(image.FrameCount(), 0);
    }
}

} // namespace
} // namespace kelmora
