// Reading DISPLAY strings: which server the start-up check probes, and which
// forms it leaves to Qt.
#include <gtest/gtest.h>

#include <string>

#include "platform/qt/XDisplay.h"

namespace kelmora {
namespace {

TEST(XDisplay, ParsesEachFormOrLeavesItToQt) {
    using enum TXDisplayKind;
    struct TCase {
        const char* Display;
        TXDisplayKind Kind;
        const char* Host;
        unsigned Number;
        bool AlsoLocalTcp;
    } const cases[] = {
        // This machine's socket; a bare ":n" may also be on localhost's TCP port.
        {":0", xdLocal, "", 0, true},
        {":1.0", xdLocal, "", 1, true},
        {":12.3", xdLocal, "", 12, true},
        {":0.", xdLocal, "", 0, true},
        {":0.x", xdLocal, "", 0, true}, // the screen is not read
        {":999999", xdLocal, "", 999999, true},
        {"unix:0", xdLocal, "", 0, false},
        {"unix/:2", xdLocal, "", 2, false},
        {"unix/anything:3", xdLocal, "", 3, false},
        // TCP, with or without a protocol; an IPv6 address loses its brackets.
        {"host:0", xdTcp, "host", 0, false},
        {"example.org:10.1", xdTcp, "example.org", 10, false},
        {"localhost:1", xdTcp, "localhost", 1, false},
        {"tcp/host:5", xdTcp, "host", 5, false},
        {"inet/host:0", xdTcp, "host", 0, false},
        {"inet6/[::1]:4", xdTcp, "::1", 4, false},
        {"[::1]:0", xdTcp, "::1", 0, false},
        {"::1:0", xdTcp, "::1", 0, false},
        {"[]:0", xdTcp, "[]", 0, false},
        {"tcp/:0", xdTcp, "", 0, false},
        // A path before the colon is read as a host after an empty protocol.
        {"/path/to/socket:0", xdTcp, "path/to/socket", 0, false},
        // Left to Qt: no colon (a socket path), no number, garbage after it,
        // too many digits, DECnet, another protocol.
        {"", xdUnknown, "", 0, false},
        {"/path/to/socket", xdUnknown, "", 0, false},
        {"host", xdUnknown, "", 0, false},
        {":", xdUnknown, "", 0, false},
        {"host:", xdUnknown, "", 0, false},
        {":x", xdUnknown, "", 0, false},
        {":.0", xdUnknown, "", 0, false},
        {":-1", xdUnknown, "", 0, false},
        {":0 ", xdUnknown, "", 0, false},
        {":1a", xdUnknown, "", 0, false},
        {":1234567", xdUnknown, "", 0, false},
        {":99999999999999999999", xdUnknown, "", 0, false},
        {"host::0", xdUnknown, "", 0, false},
        {"decnet/host:0", xdUnknown, "", 0, false},
        {"local/host:0", xdUnknown, "", 0, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Display);
        const TXDisplay x = ParseXDisplay(c.Display);
        EXPECT_EQ(x.Kind, c.Kind);
        EXPECT_EQ(x.Host, c.Host);
        EXPECT_EQ(x.Number, c.Number);
        EXPECT_EQ(x.AlsoLocalTcp, c.AlsoLocalTcp);
    }
}

} // namespace
} // namespace kelmora
