// The picture holder and its registries, and the metafile graphic.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ExceptionText.h"
#include "GraphicsTestSupport.h"
#include "ScratchFolder.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Icon.h"
#include "platform/graphics/Metafile.h"
#include "platform/graphics/Picture.h"

namespace kelmora {
namespace {

// Gives each test its own fixture with a scratch folder, which is removed with everything in it
// afterwards, even when a check has failed.
class PictureFiles : public ::testing::Test {
protected:
    PictureFiles() : dir(ScratchFolder("kelmora-picture")) {}
    ~PictureFiles() override { std::filesystem::remove_all(dir); }

    // Returns the path of the written file, so a call can stand directly where a path is expected.
    std::string Write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        return WriteScratchFile(dir, name, bytes);
    }
    // A valid BMP file of the given size, made by the bitmap's own writer. The tests tell such
    // files apart by their size.
    static std::vector<std::uint8_t> BitmapFile(int w, int h) {
        TBitmap b(w, h);
        TMemoryStream s;
        b.SaveToStream(s);
        return s.Bytes();
    }

    std::filesystem::path dir;
};

// A graphic kind of the test's own, to register and unregister.
class TNoteGraphic : public TByteStringGraphic {
public:
    const char* ClassName() const override { return "TNoteGraphic"; }
    // Copies the text from another note and reports the change. Any other source, null included,
    // goes to the base class, which decides whether it can be converted or is an error.
    void Assign(TPersistent* source) override {
        if (auto* n = dynamic_cast<TNoteGraphic*>(source)) {
            Text = n->Text;
            Changed(this);
        } else {
            TGraphic::Assign(source);
        }
    }
};

TEST_F(PictureFiles, LoadFromFileChoosesTheClassByExtensionInAnyLetterCase) {
    TPicture picture;
    int changes = 0;
    picture.OnChange = [&](TObject* Sender) {
        EXPECT_EQ(Sender, &picture);
        ++changes;
    };
    // The extension is in capitals on purpose: the lookup has to ignore letter case. The whole
    // load counts as one change.
    picture.LoadFromFile(Write("small.BMP", BitmapFile(3, 2)));
    ASSERT_NE(picture.Graphic(), nullptr);
    EXPECT_STREQ(picture.Graphic()->ClassName(), "TBitmap");
    EXPECT_EQ(picture.Width(), 3);
    EXPECT_EQ(picture.Height(), 2);
    EXPECT_EQ(changes, 1);
    // The held graphic's own changes reach the picture's OnChange.
    picture.Graphic()->SetTransparent(true);
    EXPECT_EQ(changes, 2);

    // Icons are the platform's own too.
    TIcon icon;
    icon.SetImage(TBitmap(4, 5));
    TMemoryStream ico;
    icon.SaveToStream(ico);
    picture.LoadFromFile(Write("small.ico", ico.Bytes()));
    EXPECT_STREQ(picture.Graphic()->ClassName(), "TIcon");
    EXPECT_EQ(picture.Width(), 4);
    // Nothing set this after the load: the earlier SetTransparent was on the bitmap, which the
    // icon has replaced.
    EXPECT_TRUE(picture.Graphic()->GetTransparent());
}

TEST_F(PictureFiles, FailedLoadsNameTheCauseAndKeepThePreviousPicture) {
    TPicture picture;
    picture.LoadFromFile(Write("keep.bmp", BitmapFile(4, 4)));
    // Kept as a pointer, so the checks below prove that the very same object survives, not merely
    // an equal copy.
    TGraphic* before = picture.Graphic();
    const std::string missing = (dir / "missing.bmp").string();
    struct Case {
        std::string Path, Message;
    };
    // The extension is judged before the file is opened: archive.tar.gz does not exist, yet the
    // message is about .gz, its last extension. A missing file is reported only when the extension
    // is known, and bad contents only after the file was opened.
    const std::vector<Case> cases = {
        {Write("notes.txt", {'h', 'i'}), "Unknown picture file extension (.txt)"},
        {Write("noext", {'h', 'i'}), "Unknown picture file extension (.)"},
        {(dir / "archive.tar.gz").string(), "Unknown picture file extension (.gz)"},
        {missing, "Cannot open file " + missing},
        {dir.string() + "/", "Unknown picture file extension (.)"},
        {Write("broken.bmp", {'B', 'M', 1, 2}), "Bitmap image is not valid"},
        {Write("text.wmf", {'n', 'o', 't', ' ', 'w', 'm', 'f'}), "Metafile is not valid"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FailureOf<Exception>([&] { picture.LoadFromFile(c.Path); }), c.Message) << c.Path;
        EXPECT_EQ(picture.Graphic(), before) << c.Path;
    }
}

TEST(Picture, RegistryFindsLaterRegistrationsFirstAndUnregistersWholeClasses) {
    const auto note = TGraphicClass::Of<TNoteGraphic>("TNoteGraphic");
    // Must be found before the name is read through the pointer, because an unknown extension
    // gives null.
    ASSERT_NE(TPicture::FindFileFormat("BMP"), nullptr);
    EXPECT_EQ(TPicture::FindFileFormat("Bmp")->Name, "TBitmap");
    EXPECT_EQ(TPicture::FindFileFormat("emf")->Name, "TMetafile");
    EXPECT_EQ(TPicture::FindFileFormat("WMF")->Name, "TMetafile");
    EXPECT_EQ(TPicture::FindFileFormat("note"), nullptr);

    TPicture::RegisterFileFormat("note", "Notes", note);
    // A second class for an extension that is already taken. The older entry is hidden, not
    // replaced, and comes back once this one is removed.
    TPicture::RegisterFileFormat("bmp", "Bitmap notes", note);
    TPicture::RegisterClipboardFormat(0xC123, note);
    EXPECT_EQ(TPicture::FindFileFormat("NOTE")->Name, "TNoteGraphic");
    EXPECT_EQ(TPicture::FindFileFormat("bmp")->Name, "TNoteGraphic");
    EXPECT_TRUE(TPicture::SupportsClipboardFormat(0xC123));
    // For one class the filter lists its own entries in the order of registration: first a line
    // for all of them together, then a line for each.
    EXPECT_EQ(TPicture::GraphicFilter(&note),
              "All (*.note;*.bmp)|*.note;*.bmp|Notes (*.note)|*.note|"
              "Bitmap notes (*.bmp)|*.bmp");
    const std::string all = TPicture::GraphicFilter();
    // rfind with position 0 tests for a prefix. The built-in formats lead the list in registration
    // order, although the lookup by extension searches the newest first.
    EXPECT_EQ(all.rfind("All (*.bmp;*.ico;*.wmf;*.emf;", 0), 0u) << all;

    // Takes out both extensions and the clipboard format in one call. The registry is shared by
    // the whole process, so leaving them in would change what other tests find.
    TPicture::UnregisterGraphicClass(note);
    EXPECT_EQ(TPicture::FindFileFormat("note"), nullptr);
    EXPECT_EQ(TPicture::FindFileFormat("bmp")->Name, "TBitmap");
    EXPECT_FALSE(TPicture::SupportsClipboardFormat(0xC123));
    EXPECT_EQ(TPicture::FindClipboardFormat(CF_BITMAP)->Name, "TBitmap");
    for (const TFileFormat& f : TPicture::FileFormats()) EXPECT_NE(f.GraphicClass.Name, "TNoteGraphic");
}

TEST(Picture, AssignCopiesGraphicsAndGivesOnlyToItsOwnGraphicsClass) {
    TBitmap source(5, 6);
    TPicture picture;
    picture.Assign(&source);
    ASSERT_NE(picture.Graphic(), nullptr);
    // The picture holds a copy of its own, so it does not depend on the lifetime of the source.
    EXPECT_NE(picture.Graphic(), &source);
    EXPECT_EQ(picture.Width(), 5);

    TPicture other;
    other.Assign(&picture);
    EXPECT_EQ(other.Height(), 6);
    TBitmap dest;
    dest.Assign(&picture); // a picture holding a bitmap gives it to a bitmap
    EXPECT_EQ(dest.Width(), 5);
    TMetafile meta;
    // The picture holds a bitmap, and it is not converted for a graphic of another class.
    EXPECT_EQ(FailureOf<EConvertError>([&] { meta.Assign(&picture); }), "Cannot assign a TPicture to a TMetafile");

    TNoteGraphic unknown; // a kind the framework cannot make
    EXPECT_EQ(FailureOf<EConvertError>([&] { picture.Assign(&unknown); }),
              "Cannot assign a TNoteGraphic to a TPicture");
    // The refused assignment left the old graphic in place.
    EXPECT_EQ(picture.Width(), 5);
    // Assigning null is allowed here and empties the picture, unlike the plain persistent object,
    // which fails. The empty picture then has nothing to give to a bitmap.
    picture.Assign(nullptr);
    EXPECT_EQ(picture.Graphic(), nullptr);
    EXPECT_EQ(FailureOf<EConvertError>([&] { dest.Assign(&picture); }), "Cannot assign a TPicture to a TBitmap");
}

// Builds a byte string from pairs of value and width in bytes, low byte first. A width of 16 with
// value 0 fills four 32-bit fields at once.
std::vector<std::uint8_t> Le(std::initializer_list<std::pair<std::uint32_t, int>> fields) {
    std::vector<std::uint8_t> out;
    for (auto [value, width] : fields)
        for (int i = 0; i < width; ++i)
            out.push_back(i < 4 ? std::uint8_t(value >> (8 * i)) : 0); // wider fields: zeros above
    return out;
}

TEST(Metafile, HeadersAreCheckedAndTheBytesKept) {
    // A header of 18 bytes and nothing else. Sizes in it count 16-bit words, so both the header
    // size and the file size are 9.
    const auto meta = Le({{1, 2}, {9, 2}, {0x0300, 2}, {9, 4}, {0, 2}, {0, 4}, {0, 2}});
    // After the key and a handle come left, top, right and bottom, then the units per inch. 1440
    // by 720 units at 1440 to the inch are 1 by 0.5 inch, which is 96 x 48 pixels at 96 pixels per
    // inch.
    auto placeable = Le({{0x9AC6CDD7u, 4}, {0, 2}, {0, 2}, {0, 2}, {1440, 2}, {720, 2}, {1440, 2}, {0, 4}});
    std::uint16_t sum = 0;
    // The checksum is the exclusive or of the ten 16-bit words before it, and is stored right
    // after them at offset 20.
    for (std::size_t i = 0; i < 20; i += 2) sum = std::uint16_t(sum ^ (placeable[i] | (placeable[i + 1] << 8)));
    auto withSum = placeable;
    withSum.push_back(std::uint8_t(sum));
    withSum.push_back(std::uint8_t(sum >> 8));
    withSum.insert(withSum.end(), meta.begin(), meta.end());
    auto badSum = withSum;
    // One flipped bit in the stored checksum, with all other bytes intact, so only the comparison
    // of the sums can refuse the file.
    badSum[20] ^= 1;
    // The bounds 0, 0, 31, 15 include their last pixel, so the size is 31 - 0 + 1 = 32 by 16. The
    // bytes are then filled with zeros up to the 88 that the header announces.
    auto emf = Le({{1, 4}, {88, 4}, {0, 4}, {0, 4}, {31, 4}, {15, 4}, {0, 16}, {0x464D4520u, 4}});
    emf.resize(88);

    struct Case {
        const char* Name;
        std::vector<std::uint8_t> Bytes;
        bool Valid, Enhanced;
        int Width, Height;
    };
    const std::vector<Case> cases = {
        {"plain wmf", meta, true, false, 0, 0},
        {"placeable wmf, one inch by half", withSum, true, false, 96, 48},
        {"placeable wmf, wrong checksum", badSum, false, false, 0, 0},
        {"emf, 32 x 16 pixels", emf, true, true, 32, 16},
        {"emf cut short", std::vector<std::uint8_t>(emf.begin(), emf.begin() + 60), false, false, 0, 0},
        {"bitmap", {'B', 'M', 0, 0, 0, 0}, false, false, 0, 0},
        {"empty", {}, false, false, 0, 0},
    };
    for (const Case& c : cases) {
        TMetafile m;
        TMemoryStream in;
        // An empty vector may have a null data pointer, so nothing is written and the stream stays
        // empty.
        if (!c.Bytes.empty()) in.WriteBuffer(c.Bytes.data(), c.Bytes.size());
        in.SetPosition(0);
        if (!c.Valid) {
            EXPECT_EQ(FailureOf<EInvalidGraphic>([&] { m.LoadFromStream(in); }), "Metafile is not valid") << c.Name;
            EXPECT_TRUE(m.GetEmpty()) << c.Name;
            continue;
        }
        m.LoadFromStream(in);
        EXPECT_EQ(m.Enhanced(), c.Enhanced) << c.Name;
        // A plain WMF header carries no picture size, so 0 x 0 is expected there even though the
        // file is valid.
        EXPECT_EQ(m.GetWidth(), c.Width) << c.Name;
        EXPECT_EQ(m.GetHeight(), c.Height) << c.Name;
        TMemoryStream out;
        m.SaveToStream(out);
        // Saving must give back the input byte for byte, including the placeable header and its
        // checksum.
        EXPECT_EQ(out.Bytes(), c.Bytes) << c.Name;
    }
}

} // namespace
} // namespace kelmora
