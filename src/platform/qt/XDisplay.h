#pragma once
// The X display a DISPLAY string names ("[protocol/][host]:number[.screen]"),
// for the check before Qt starts: Qt aborts the process when it cannot reach
// the display, so the start-up says so itself when the server is surely not
// there. No Qt here.
#include <string>
#include <string_view>

namespace kelmora {

enum class TXDisplayKind {
    xdUnknown, // a form the check cannot read (DECnet, another protocol, no number): left to Qt
    xdLocal,   // this machine's socket /tmp/.X11-unix/X<number>
    xdTcp,     // Host, port 6000 + number
};

struct TXDisplay {
    TXDisplayKind Kind = TXDisplayKind::xdUnknown;
    // xdTcp: the host, without the brackets of an IPv6 address.
    std::string Host;
    unsigned Number = 0;
    // xdLocal, for a bare ":n": the display may also be served over TCP on
    // localhost.
    bool AlsoLocalTcp = false;
};

// Only reads the text: no sockets, no environment. The screen after the
// number is not checked; numbers have at most 6 digits.
TXDisplay ParseXDisplay(std::string_view display);

// False only when the X display named is surely not there: its socket
// refuses (or nothing answers on its TCP port within 10 s). A form
// ParseXDisplay cannot read is left to Qt (true).
bool XDisplayMayBeReachable(const std::string& display);

} // namespace kelmora
