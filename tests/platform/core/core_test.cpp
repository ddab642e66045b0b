// Streams, lists and the generic assignment path.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "ExceptionText.h"
#include "platform/core/Classes.h"
#include "platform/core/Streams.h"

namespace kelmora {
namespace {

// Accepts at most Limit bytes per call, so WriteBuffer has to notice a short write.
class ShortStream : public TMemoryStream {
public:
    // Stays zero until a test sets it, and at zero the stream takes nothing.
    std::size_t Limit = 0;
    std::size_t Write(const void* buffer, std::size_t count) override {
        return TMemoryStream::Write(buffer, std::min(count, Limit));
    }
};

TEST(Streams, ReadBufferIsExactOrFailsWithReadError) {
    TMemoryStream s;
    const char data[] = "abcdef";
    s.WriteBuffer(data, 6);
    s.SetPosition(2);
    char out[4] = {};
    s.ReadBuffer(out, 4);
    EXPECT_EQ(std::string(out, 4), "cdef");
    s.SetPosition(3);
    // From 3 there are three bytes left, "def", for a read of four. The ReadByte that follows must
    // fail too, so the short read has to use those three up and not put the position back to 3.
    EXPECT_EQ(FailureOf<EReadError>([&] { s.ReadBuffer(out, 4); }), "Stream read error");
    EXPECT_EQ(FailureOf<EReadError>([&] { s.ReadByte(); }), "Stream read error");
}

TEST(Streams, WriteBufferWritesAllOrFailsWithWriteError) {
    ShortStream s;
    s.Limit = 3;
    // A second write of the one missing byte would fit the limit and succeed, so this also holds
    // WriteBuffer to a single try.
    EXPECT_EQ(FailureOf<EWriteError>([&] { s.WriteBuffer("abcd", 4); }), "Stream write error");
    s.Limit = 100;
    // Drops what the short write had stored, which would otherwise count in the size checked
    // below.
    s.Clear();
    s.WriteBuffer("abcd", 4);
    EXPECT_EQ(s.GetSize(), 4);
}

// A write over "abcd" from a position: inside, across the end, at it, past it.
TEST(Streams, WritesOverwriteGrowAndZeroFillAGap) {
    struct TCase {
        std::int64_t At;
        // The last text needs its length given, since a plain literal would end at the first zero
        // byte: 4 old bytes, 2 zeros and 2 new ones make 8.
        std::string Expected;
    } const cases[] = {{1, "aXYd"}, {3, "abcXY"}, {4, "abcdXY"}, {6, std::string("abcd\0\0XY", 8)}};
    for (const TCase& c : cases) {
        TMemoryStream s;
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
    dst.CopyFrom(src, 3);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(dst.Memory()), 3), "456");
    TMemoryStream all;
    // A count of 0 takes the whole source from its start, although its position stands at 7 after
    // the copy of "456".
    all.CopyFrom(src, 0);
    EXPECT_EQ(all.GetSize(), 10);
    // Two bytes remain from 8, fewer than the five asked for.
    src.SetPosition(8);
    EXPECT_THROW(dst.CopyFrom(src, 5), EReadError);
}

TEST(Lists, IndexOutOfBoundsNamesTheIndex) {
    TStringList strings;
    strings.Add("a");
    EXPECT_EQ(FailureOf<EListError>([&] { strings.Get(1); }), "List index out of bounds (1)");
    EXPECT_EQ(FailureOf<EListError>([&] { strings.Delete(-1); }), "List index out of bounds (-1)");
    TObjectList<TObject> objects;
    objects.Add(std::make_unique<TObject>());
    EXPECT_EQ(FailureOf<EListError>([&] { objects.Get(5); }), "List index out of bounds (5)");
    EXPECT_EQ(FailureOf<EListError>([&] { objects.Extract(1); }), "List index out of bounds (1)");
}

// Neither this class nor TBar overrides Assign, so the call ends in the inherited one, whose
// message has to carry both ClassName results.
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
    EXPECT_EQ(FailureOf<EConvertError>([&] { bar.Assign(nullptr); }), "Cannot assign a nil to a TBar");
}

} // namespace
} // namespace kelmora
