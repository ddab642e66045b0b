// Reading a DISPLAY string, and the socket probes that tell whether its
// server is there.
#include "platform/qt/XDisplay.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

namespace kelmora {

// Splits a DISPLAY string into protocol, host and number, and probes the sockets such a display
// would be served on. XDisplayMayBeReachable picks the probe by the parsed kind, and both probes
// end in Reachable, which makes one connection attempt and closes it. A string the parser gives up
// on keeps the kind xdUnknown and counts as reachable, so false always comes from failed probes.
TXDisplay ParseXDisplay(std::string_view display) {
    TXDisplay out;
    // The last colon, because an IPv6 host has colons of its own: "[::1]:0" splits into "[::1]"
    // and "0".
    const auto colon = display.rfind(':');
    if (colon == std::string_view::npos) return out;
    std::string_view host = display.substr(0, colon);
    const std::string_view rest = display.substr(colon + 1);
    std::size_t digits = 0;
    unsigned number = 0;
    while (digits < rest.size() && digits < 6 && rest[digits] >= '0' && rest[digits] <= '9')
        number = number * 10 + unsigned(rest[digits++] - '0');
    // A seventh digit stops the loop above and is refused here, so number cannot overflow.
    if (digits == 0 || (digits < rest.size() && rest[digits] != '.')) return out;
    if (!host.empty() && host.back() == ':') return out; // DECnet
    std::string_view protocol;
    if (const auto slash = host.find('/'); slash != std::string_view::npos) {
        protocol = host.substr(0, slash);
        host = host.substr(slash + 1);
    }
    out.Number = number;
    // ":0" may also be on TCP; "unix:0" and "unix/:0" mean the local socket alone.
    if (protocol == "unix" || (protocol.empty() && (host.empty() || host == "unix"))) {
        out.Kind = TXDisplayKind::xdLocal;
        out.AlsoLocalTcp = protocol.empty() && host.empty();
        return out;
    }
    if (!protocol.empty() && protocol != "tcp" && protocol != "inet" && protocol != "inet6") {
        out.Number = 0;
        return out;
    }
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    out.Kind = TXDisplayKind::xdTcp;
    out.Host = std::string(host);
    return out;
}

namespace {

// Connects and closes at once; a refused or unreachable address is false.
bool Reachable(int family, const sockaddr* address, socklen_t length) {
    // Non-blocking, so that connect returns at once and poll can bound the wait.
    const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    bool ok = ::connect(fd, address, length) == 0;
    if (!ok && errno == EINPROGRESS) {
        // A remote host that never answers would hold the start for minutes.
        pollfd p{fd, POLLOUT, 0};
        int error = 0;
        socklen_t size = sizeof error;
        // A failed connect also wakes poll, so SO_ERROR has to tell success from refusal.
        ok = ::poll(&p, 1, 10000) == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
    }
    ::close(fd);
    return ok;
}

bool UnixSocketReachable(const std::string& path, bool abstract) {
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    // An abstract name begins with a zero byte, which the cleared structure already holds.
    const std::size_t at = abstract ? 1 : 0;
    if (path.size() + at >= sizeof a.sun_path) return false;
    std::memcpy(a.sun_path + at, path.data(), path.size());
    // The length delimits an abstract name, so no terminator is counted; a file path includes its
    // own.
    const auto length = socklen_t(offsetof(sockaddr_un, sun_path) + at + path.size() + (abstract ? 0 : 1));
    return Reachable(AF_UNIX, reinterpret_cast<const sockaddr*>(&a), length);
}

bool TcpReachable(const std::string& host, unsigned port) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return false;
    // Addresses are tried in turn until one connects, each with its own 10 s limit.
    bool ok = false;
    for (const addrinfo* i = found; i != nullptr && !ok; i = i->ai_next)
        ok = Reachable(i->ai_family, i->ai_addr, i->ai_addrlen);
    ::freeaddrinfo(found);
    return ok;
}

} // namespace

bool XDisplayMayBeReachable(const std::string& display) {
    const TXDisplay x = ParseXDisplay(display);
    switch (x.Kind) {
        case TXDisplayKind::xdUnknown:
            return true;
        case TXDisplayKind::xdLocal: {
            const std::string path = "/tmp/.X11-unix/X" + std::to_string(x.Number);
            if (UnixSocketReachable(path, true) || UnixSocketReachable(path, false)) return true;
            // Display 1 is port 6001.
            return x.AlsoLocalTcp && TcpReachable("localhost", 6000 + x.Number);
        }
        case TXDisplayKind::xdTcp:
            return TcpReachable(x.Host, 6000 + x.Number);
    }
    return true;
}

} // namespace kelmora
