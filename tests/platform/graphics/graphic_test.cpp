// The graphic base: change and progress notifications, stored data, files.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "GraphicsTestSupport.h"
#include "ScratchFolder.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Graphic.h"

namespace kelmora {
namespace {

// A byte-string graphic that can report progress.
class TTextGraphic : public TByteStringGraphic {
public:
    const char* ClassName() const override { return "TTextGraphic"; }
    // Fixes the redraw flag to false and the rectangle to zeros, the values the progress test
    // expects back.
    void Report(TProgressStage stage, std::uint8_t percent, const std::string& msg) {
        Progress(this, stage, percent, false, Rect(0, 0, 0, 0), msg);
    }
};

// Built from a range and not from a C string, so the zero bytes of a length prefix survive.
std::string Bytes(const TMemoryStream& s) { return std::string(s.Bytes().begin(), s.Bytes().end()); }

TEST(Graphic, ChangesNotifyWithTheGraphicAsSender) {
    TTextGraphic g;
    std::vector<TObject*> senders;
    g.OnChange = [&](TObject* sender) { senders.push_back(sender); };
    g.SetTransparent(false); // unchanged: no notification
    // The first of the two notifications expected; repeating the same value adds none.
    g.SetTransparent(true);
    g.SetTransparent(true);
    EXPECT_TRUE(g.GetTransparent());
    EXPECT_TRUE(g.GetModified());
    g.SetModified(false);
    EXPECT_FALSE(g.GetModified());
    // The second notification: setting the flag tells the handler, while clearing it above did
    // not.
    g.SetModified(true);
    EXPECT_EQ(senders, (std::vector<TObject*>{&g, &g}));
}

TEST(Graphic, ProgressPassesAllArgumentsWhenAssigned) {
    TTextGraphic g;
    // Without a handler the report has to be dropped quietly.
    g.Report(TProgressStage::psStarting, 0, "not assigned yet");
    int calls = 0;
    g.OnProgress = [&](TObject* sender, TProgressStage stage, std::uint8_t percent, bool redraw, const TRect& r,
                       const std::string& msg) {
        ++calls;
        EXPECT_EQ(sender, &g);
        EXPECT_EQ(stage, TProgressStage::psEnding);
        EXPECT_EQ(percent, 100);
        EXPECT_FALSE(redraw);
        EXPECT_EQ(r, Rect(0, 0, 0, 0));
        EXPECT_EQ(msg, "done");
    };
    g.Report(TProgressStage::psEnding, 100, "done");
    // Without this count the test would pass even if the handler, and the checks inside it, never
    // ran.
    EXPECT_EQ(calls, 1);
}

TEST(Graphic, StoredDataIsLengthThenStream) {
    TTextGraphic g;
    g.Text = "GIF89a-ish";
    TMemoryStream stored;
    g.WriteData(stored);
    // The length is four bytes, lowest first: 10 characters give 0A 00 00 00. The explicit 4 keeps
    // the zeros in the expected string.
    EXPECT_EQ(Bytes(stored), std::string("\x0A\0\0\0", 4) + "GIF89a-ish");

    // Bytes after the stored data belong to whoever wrote them.
    stored.WriteBuffer("tail", 4);
    stored.SetPosition(0);
    TTextGraphic back;
    back.ReadData(stored);
    EXPECT_EQ(back.Text, "GIF89a-ish");
    // 4 bytes of length and 10 of data end at 14, just before "tail"; reading on to the end would
    // give 18.
    EXPECT_EQ(stored.GetPosition(), 14);

    TMemoryStream shortData;
    // The prefix promises 16 bytes but only three follow, so the read has to fail rather than
    // accept a shortened text.
    shortData.WriteBuffer("\x10\0\0\0abc", 7);
    shortData.SetPosition(0);
    EXPECT_THROW(back.ReadData(shortData), EReadError);
}

TEST(Graphic, EqualsComparesKindAndSavedPicture) {
    TTextGraphic a, b, c;
    a.Text = b.Text = "same";
    c.Text = "other";
    TBitmap bitmap(1, 1);
    EXPECT_TRUE(a.Equals(&a));
    EXPECT_TRUE(a.Equals(&b));
    EXPECT_FALSE(a.Equals(&c));
    EXPECT_FALSE(a.Equals(nullptr));
    // A graphic of another class is unequal whatever it would save.
    EXPECT_FALSE(a.Equals(&bitmap));
}

TEST(Graphic, FileRoundTripAndOpenError) {
    const std::string path = ::testing::TempDir() + "kelmora_graphic_file.bin";
    TTextGraphic g;
    g.Text = "file content";
    g.SaveToFile(path);
    TTextGraphic back;
    back.LoadFromFile(path);
    // Removed once its content is in memory, so the next load meets a path that no longer exists.
    std::remove(path.c_str());
    EXPECT_EQ(back.Text, "file content");
    EXPECT_THROW(back.LoadFromFile(path), EFOpenError);
    // A folder is no file, whatever fopen makes of it.
    EXPECT_THROW(back.LoadFromFile(::testing::TempDir()), EFOpenError);
}

// A save that fails halfway through its stream.
class TFailingGraphic : public TByteStringGraphic {
public:
    const char* ClassName() const override { return "TFailingGraphic"; }
    void SaveToStream(TStream& Stream) override {
        // Half the bytes go out before the throw, 7 of the 15 in "the new picture", so a save
        // straight into the target would have damaged it already.
        Stream.WriteBuffer(Text.data(), Text.size() / 2);
        throw EWriteError("Stream write error");
    }
};

TEST(Graphic, SaveToFileReplacesTheFileWholeOrLeavesIt) {
    // A folder of its own lets the test count entries exactly: one file before the failed save and
    // one after.
    const std::filesystem::path dir = ScratchFolder("kelmora-graphic-save");
    const std::string path = (dir / "picture.bin").string();
    WriteScratchFile(dir, "picture.bin", {'o', 'l', 'd', ' ', 'b', 'y', 't', 'e', 's'});
    TFailingGraphic failing;
    failing.Text = "the new picture";
    // The stream's own exception reaches the caller, not a general file error.
    EXPECT_THROW(failing.SaveToFile(path), EWriteError);
    EXPECT_EQ(FileText(path), "old bytes");
    // Nothing of the failed save is left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 1);

    TTextGraphic g;
    g.Text = "new";
    // The new content is shorter than the old, 3 bytes against 9, so any old bytes left behind it
    // would show.
    g.SaveToFile(path);
    EXPECT_EQ(FileText(path), "new");
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace kelmora
