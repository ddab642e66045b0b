// The command line's first file read ahead: taken once by its own name and
// shown as a load shows it; whatever fails is read and reported by the load.
#include <gtest/gtest.h>

#include "GifBuilder.h"
#include "ViewerFixture.h"
#include "viewer/Preload.h"

namespace kelmora {
namespace {

using namespace gifbuilder;

class PreloadTest : public viewertest::MainWindowFixture {
protected:
    PreloadTest() : MainWindowFixture("kelmora-preload") {}

    std::string Gif(const std::string& name) {
        return WriteScratchFile(dir, name,
                                GifBuilder()
                                    .Screen(20, 10)
                                    .GlobalTable({{0, 0, 0}, {255, 0, 0}})
                                    .Image(FrameRecipe::Pixels(20, 10, Bytes(200, 1)))
                                    .Image(FrameRecipe::Pixels(20, 10, Bytes(200, 0)))
                                    .Trailer()
                                    .Build());
    }
    // What LoadFile raised, or "" when it loaded.
    std::string LoadError(const std::string& path) {
        try {
            form->LoadFile(path);
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    }
};

TEST_F(PreloadTest, AFileReadAheadIsTakenOnceByItsOwnNameAndShownAsALoadShowsIt) {
    const std::string path = Gif("Wide.GIF");
    TFilePreload preload(path);
    EXPECT_EQ(preload.Take(Gif("other.gif")), nullptr);
    int taken = 0;
    form->TakePreloaded = [&](const std::string& name) {
        std::unique_ptr<TGraphic> read = preload.Take(name);
        taken += read != nullptr;
        return read;
    };
    form->LoadFile(path);
    ws.ProcessMessages();
    EXPECT_EQ(taken, 1);
    EXPECT_EQ(animator->Image()->FrameCount(), 2);
    EXPECT_EQ(animator->BoundsRect(), Rect(43, 95, 63, 105));
    EXPECT_EQ(ws.ScreenPixel(form->Handle(), 50, 100), clRed);
    // As after a load: the holder keeps the picture compressed, unlistened.
    auto* held = dynamic_cast<TGIFImage*>(form->img_Temp->Picture()->Graphic());
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->DecodedFrames(), 0);
    EXPECT_FALSE(held->OnProgress);
    // Once only: the next load of the name reads the file.
    form->LoadFile(path);
    EXPECT_EQ(taken, 1);
    EXPECT_EQ(animator->Image()->FrameCount(), 2);
}

TEST_F(PreloadTest, WhatCannotBeReadAheadFailsAsTheLoadAloneDoes) {
    TBitmap bitmap(6, 4);
    TMemoryStream bmp;
    bitmap.SaveToStream(bmp);
    const std::vector<std::string> files = {
        WriteScratchFile(dir, "bad.gif", {'G', 'I', 'F', '8', '9', 'b'}),
        WriteScratchFile(dir, "empty.gif", {}),
        WriteScratchFile(dir, "header.gif", {'G', 'I', 'F', '8', '9', 'a'}),
        (dir / "gone.gif").string(),
        WriteScratchFile(dir, "notes.txt", {'h', 'i'}),
        WriteScratchFile(dir, "still.bmp", bmp.Bytes()),
    };
    for (const std::string& path : files) {
        SCOPED_TRACE(path);
        form->TakePreloaded = nullptr;
        const std::string alone = LoadError(path);
        // The viewer shows GIF images only: a bitmap fails as well.
        EXPECT_NE(alone, "");
        TFilePreload preload(path);
        form->TakePreloaded = [&](const std::string& name) { return preload.Take(name); };
        EXPECT_EQ(LoadError(path), alone);
    }
    // The frame check holds for a file read ahead.
    TFilePreload preload(files[1]);
    form->TakePreloaded = [&](const std::string& name) { return preload.Take(name); };
    EXPECT_EQ(LoadError(files[1]), "The GIF image has no frames");
}

} // namespace
} // namespace kelmora
