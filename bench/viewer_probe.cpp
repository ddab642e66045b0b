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

double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The largest mapped top-level window, or 0.
Window ShownWindow(Display* d, int& w, int& h) {
    Window root = DefaultRootWindow(d), parent = 0, *children = nullptr;
    unsigned count = 0;
    Window best = 0;
    long bestArea = 1;
    if (XQueryTree(d, root, &root, &parent, &children, &count) == 0) return 0;
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes a;
        if (XGetWindowAttributes(d, children[i], &a) == 0 || a.map_state != IsViewable) continue;
        if (long(a.width) * a.height > bestArea) {
            bestArea = long(a.width) * a.height;
            best = children[i];
            w = a.width;
            h = a.height;
        }
    }
    if (children != nullptr) XFree(children);
    return best;
}

bool AllOneColour(Display* d, Window win, int x, int y, int w, int h) {
    XImage* img = XGetImage(d, win, x, y, unsigned(w), unsigned(h), AllPlanes, ZPixmap);
    if (img == nullptr) return true;
    const unsigned long first = XGetPixel(img, 0, 0);
    bool same = true;
    for (int py = 0; py < h && same; ++py)
        for (int px = 0; px < w && same; ++px) same = XGetPixel(img, px, py) == first;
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
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr) {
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
        int w = 0, h = 0;
        const Window win = ShownWindow(d, w, h);
        if (win != 0) {
            if (windowMs < 0) windowMs = MsSince(start);
            if (!AllOneColour(d, win, 0, h / 2, w, 1) || !AllOneColour(d, win, w / 2, 0, 1, h)) {
                pictureMs = MsSince(start);
                break;
            }
        }
        usleep(500);
    }
    XCloseDisplay(d);
    std::printf("pid %d window_ms %.1f picture_ms %.1f\n", int(pid), windowMs, pictureMs);
    return pictureMs < 0 ? 1 : 0;
}
