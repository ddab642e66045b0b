// Starts a viewer on the X display of $DISPLAY and tells when its picture is
// on the screen:
//   viewer_probe TIMEOUT_MS PROGRAM ARGS...
// prints "pid PID window_ms MS picture_ms MS" (times from just before the
// program started) and exits, leaving the program running for the caller to
// measure and end. A window counts as shown once a top-level window of the
// display is mapped and larger than 1 x 1; its picture counts as drawn once
// a row or a column through the window's middle is no longer all one colour.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point Start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - Start).count();
}

// The largest mapped top-level window, or 0.
Window ShownWindow(Display* D, int& W, int& H) {
    Window root = DefaultRootWindow(D), parent = 0, *children = nullptr;
    unsigned count = 0;
    Window best = 0;
    long bestArea = 1;
    if (XQueryTree(D, root, &root, &parent, &children, &count) == 0) return 0;
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes a;
        if (XGetWindowAttributes(D, children[i], &a) == 0 || a.map_state != IsViewable) continue;
        if (long(a.width) * a.height > bestArea) {
            bestArea = long(a.width) * a.height;
            best = children[i];
            W = a.width;
            H = a.height;
        }
    }
    if (children != nullptr) XFree(children);
    return best;
}

bool AllOneColour(Display* D, Window Win, int X, int Y, int W, int H) {
    XImage* img = XGetImage(D, Win, X, Y, unsigned(W), unsigned(H), AllPlanes, ZPixmap);
    if (img == nullptr) return true;
    const unsigned long first = XGetPixel(img, 0, 0);
    bool same = true;
    for (int y = 0; y < H && same; ++y)
        for (int x = 0; x < W && same; ++x) same = XGetPixel(img, x, y) == first;
    XDestroyImage(img);
    return same;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: viewer_probe TIMEOUT_MS PROGRAM ARGS...\n");
        return 2;
    }
    const double timeout = std::atof(argv[1]);
    Display* D = XOpenDisplay(nullptr);
    if (D == nullptr) {
        std::fprintf(stderr, "viewer_probe: cannot open the display\n");
        return 1;
    }
    // Errors for windows that go away between the query and the look.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });

    const Clock::time_point start = Clock::now();
    const pid_t pid = fork();
    if (pid < 0) return 1;
    if (pid == 0) {
        // The program's output goes nowhere: the caller reads ours to its end.
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
        }
        execvp(argv[2], argv + 2);
        _exit(127);
    }
    double windowMs = -1, pictureMs = -1;
    while (MsSince(start) < timeout) {
        int W = 0, H = 0;
        const Window win = ShownWindow(D, W, H);
        if (win != 0) {
            if (windowMs < 0) windowMs = MsSince(start);
            if (!AllOneColour(D, win, 0, H / 2, W, 1) || !AllOneColour(D, win, W / 2, 0, 1, H)) {
                pictureMs = MsSince(start);
                break;
            }
        }
        usleep(500);
    }
    XCloseDisplay(D);
    std::printf("pid %d window_ms %.1f picture_ms %.1f\n", int(pid), windowMs, pictureMs);
    return pictureMs < 0 ? 1 : 0;
}
