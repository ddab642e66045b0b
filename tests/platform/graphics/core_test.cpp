// Streams, lists, the generic assignment path and shared stores.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "ExceptionText.h"
#include "Locales.h"
#include "platform/graphics/ClassRegistry.h"
#include "platform/graphics/Classes.h"
#include "platform/graphics/ClipboardFormats.h"
#include "platform/graphics/Picture.h"
#include "platform/graphics/SharedImage.h"
#include "platform/graphics/Streams.h"
#include "platform/graphics/Strings.h"

namespace kelmora {
namespace {

// Accepts at most Limit bytes per call, so WriteBuffer has to notice a short write.
class ShortStream : public TMemoryStream {
public:
    // Zero until a test sets it, so a fresh stream accepts no bytes at all.
    std::size_t Limit = 0;
    std::size_t Write(const void* buffer, std::size_t count) override {
        // The count returned is what was really stored: with Limit 3, a request for 4 bytes
        // reports 3.
        return TMemoryStream::Write(buffer, std::min(count, Limit));
    }
};

TEST(Streams, ReadBufferIsExactOrFailsWithReadError) {
    TMemoryStream s;
    const char data[] = "abcdef";
    s.WriteBuffer(data, 6);
    // Four bytes remain from position 2, exactly the request; from 3 only three remain, so the
    // same request has to fail.
    s.SetPosition(2);
    char out[4] = {};
    s.ReadBuffer(out, 4);
    EXPECT_EQ(std::string(out, 4), "cdef");
    s.SetPosition(3);
    EXPECT_EQ(FailureOf<EReadError>([&] { s.ReadBuffer(out, 4); }), "Stream read error");
    // This fails only because the short read above has used up the stream: at position 3 a single
    // byte could still be read.
    EXPECT_EQ(FailureOf<EReadError>([&] { s.ReadByte(); }), "Stream read error");
}

TEST(Streams, WriteBufferWritesAllOrFailsWithWriteError) {
    ShortStream s;
    s.Limit = 3;
    EXPECT_EQ(FailureOf<EWriteError>([&] { s.WriteBuffer("abcd", 4); }), "Stream write error");
    s.Limit = 100;
    // Drops what the short write stored, so the size below counts the second write alone.
    s.Clear();
    s.WriteBuffer("abcd", 4);
    EXPECT_EQ(s.GetSize(), 4);
}

// A write over "abcd" from a position: inside, across the end, at it, past it.
TEST(Streams, WritesOverwriteGrowAndZeroFillAGap) {
    struct TCase {
        std::int64_t At;
        // Not a C string, because a gap holds zero bytes: "XY" at 6 leaves offsets 4 and 5 to be
        // filled, 8 bytes in all.
        std::string Expected;
    } const cases[] = {{1, "aXYd"}, {3, "abcXY"}, {4, "abcdXY"}, {6, std::string("abcd\0\0XY", 8)}};
    for (const TCase& c : cases) {
        TMemoryStream s;
        // The writes at 1 and 3 end within these 5 bytes; those at 4 and 6 end at 6 and 8 and need
        // more room.
        s.Reserve(5); // a write past the room reserved still grows the store
        s.WriteBuffer("abcd", 4);
        s.SetPosition(c.At);
        s.WriteBuffer("XY", 2);
        EXPECT_EQ(s.GetPosition(), c.At + 2) << c.At;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(s.Memory()), std::size_t(s.GetSize())), c.Expected) << c.At;
    }
}

TEST(Streams, CopyFromCopiesTheCountOrEverything) {
    TMemoryStream src, dst;
    src.WriteBuffer("0123456789", 10);
    src.SetPosition(4);
    // Copying starts at the source's own position, here 4, and leaves it at 7.
    dst.CopyFrom(src, 3);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(dst.Memory()), 3), "456");
    TMemoryStream all;
    // A count of 0 stands for the whole source from its start, not for the three bytes left after
    // position 7.
    all.CopyFrom(src, 0);
    EXPECT_EQ(all.GetSize(), 10);
    src.SetPosition(8);
    // Only two bytes remain from 8, and a copy that cannot be completed is an error, not a shorter
    // copy.
    EXPECT_THROW(dst.CopyFrom(src, 5), EReadError);
}

TEST(Lists, IndexOutOfBoundsNamesTheIndex) {
    TStringList strings;
    strings.Add("a");
    EXPECT_EQ(FailureOf<EListError>([&] { strings.Get(1); }), "List index out of bounds (1)");
    // A negative index has to reach the message with its sign, not as a huge unsigned number.
    EXPECT_EQ(FailureOf<EListError>([&] { strings.Delete(-1); }), "List index out of bounds (-1)");
    TObjectList<TObject> objects;
    objects.Add(std::make_unique<TObject>());
    EXPECT_EQ(FailureOf<EListError>([&] { objects.Get(5); }), "List index out of bounds (5)");
    EXPECT_EQ(FailureOf<EListError>([&] { objects.Extract(1); }), "List index out of bounds (1)");
}

// TFoo and TBar share only their base and define no assignment, so Assign ends in the error built
// from both class names.
class TFoo : public TPersistent {
public:
    const char* ClassName() const override { return "TFoo"; }
};
class TBar : public TPersistent {
public:
    const char* ClassName() const override { return "TBar"; }
};

TEST(Assign, UnrelatedClassesFailWithBothNames) {
    TFoo foo;
    TBar bar;
    EXPECT_EQ(FailureOf<EConvertError>([&] { bar.Assign(&foo); }), "Cannot assign a TFoo to a TBar");
    // A null source has no ClassName to ask, so the message says nil in its place.
    EXPECT_EQ(FailureOf<EConvertError>([&] { bar.Assign(nullptr); }), "Cannot assign a nil to a TBar");
}

class CountedStore : public TSharedImage {
public:
    explicit CountedStore(int& freed) : FFreed(freed) {}

protected:
    void FreeHandle() override { ++FFreed; }

private:
    // Refers to a counter in the test, which can then be read after the last release without
    // touching the store.
    int& FFreed;
};

TEST(SharedImage, LastReleaseFreesOnceAndRefsFollowCopies) {
    int freed = 0;
    auto* store = new CountedStore(freed);
    {
        SharedRef<CountedStore> a(store);
        EXPECT_EQ(store->RefCount(), 1);
        {
            SharedRef<CountedStore> b = a;
            SharedRef<CountedStore> c;
            // Assigning to an empty reference adds a holder: a, b and c make 3.
            c = b;
            EXPECT_EQ(store->RefCount(), 3);
            // A move hands over the holder's count instead of adding one, so the total stays 3 and
            // c is left empty.
            SharedRef<CountedStore> d = std::move(c);
            EXPECT_EQ(store->RefCount(), 3);
            EXPECT_FALSE(c);
        }
        EXPECT_EQ(store->RefCount(), 1);
        EXPECT_EQ(freed, 0);
        // The last reference goes here; the destructor of a then has nothing left to release,
        // which the check after the block confirms.
        a.Reset();
        EXPECT_EQ(freed, 1);
    }
    EXPECT_EQ(freed, 1);
    TSharedImage::Release(nullptr);
}

TEST(ClipboardFormats, ANameKeepsItsNumberWhateverItsLetterCase) {
    TClipboardFormat gif = RegisterClipboardFormat("Kelmora Test Format");
    EXPECT_GE(gif, FirstRegisteredClipboardFormat);
    EXPECT_EQ(RegisterClipboardFormat("KELMORA test format"), gif);
    TClipboardFormat other = RegisterClipboardFormat("Kelmora Other Format");
    EXPECT_NE(other, gif);
    // The spelling of the first registration is kept, though the name was registered again in
    // other letter case.
    EXPECT_EQ(GetClipboardFormatName(gif), "Kelmora Test Format");
    EXPECT_EQ(GetClipboardFormatName(CF_BITMAP), "");
}

// Extensions, class names, property names and clipboard formats match in
// any ASCII letter case, whatever locale the process runs under (Qt sets the
// one of the environment): under a Turkish one tolower('I') is not 'i'.
TEST(Names, MatchInAnyAsciiLetterCaseUnderEveryLocale) {
    RegisterClass(PersistentClass<TPersistent>("TImageProbe"));
    const std::vector<std::string> ran = ForEachTestLocale([](const std::string& locale) {
        SCOPED_TRACE(locale);
        struct Case {
            std::string A, B;
            bool Same;
        };
        // "[" and "{" are 0x5B and 0x7B, 0x20 apart just like "G" and "g", so folding by that bit
        // alone would wrongly match them. 0xC7 is "G" (0x47) with the top bit set. The literals
        // are split after \xB1 and \xB0 because a following f would be read as another hex digit.
        const std::vector<Case> cases = {
            {"GIF", "gif", true},
            {"TGIFImage", "tgifimage", true},
            {"Image.Data", "IMAGE.DATA", true},
            {"", "", true},
            {"gif", "gifs", false},
            {"gif",
             "g\xC4\xB1"
             "f",
             false}, // dotless i
            {"GIF",
             "G\xC4\xB0"
             "F",
             false},                        // dotted capital I
            {"\xC4\xB1", "\xC4\xB1", true}, // bytes outside ASCII compare as they are
            {"gif", "\xC7IF", false},
            {"[", "{", false}, // past the letters
            {"@", "`", false},
        };
        for (const Case& c : cases) EXPECT_EQ(SameText(c.A, c.B), c.Same) << c.A << " / " << c.B;
        EXPECT_NE(TPicture::FindFileFormat("ICO"), nullptr);
        EXPECT_NE(TPicture::FindFileFormat("Bmp"), nullptr);
        EXPECT_NE(GetClass("TIMAGEPROBE"), nullptr);
        EXPECT_EQ(RegisterClipboardFormat("KELMORA IMAGE PROBE"), RegisterClipboardFormat("Kelmora Image Probe"));
    });
    // Stands before the skip, which returns from the test and would leave the probe class
    // registered.
    UnRegisterClass("TImageProbe");
    if (!HasTurkishLocale()) GTEST_SKIP() << "no tr_TR.UTF-8 locale (Debian's locales-all); ran under C only";
    EXPECT_GE(ran.size(), 3u);
}

} // namespace
} // namespace kelmora
