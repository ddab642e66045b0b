// Picture bombs: a 32 KB icon holding a 16384 x 16384 PNG, a cursor of 48
// frames of 4096 x 4096, one of 4096 steps of such a frame. Each is loaded in
// a fresh child process, through the library and through kelmora-gif encode;
// the table gives the time to the refusal and the memory it took (peak
// resident size above the child's start), against the marks 0.1 s and
// 64 MiB. Exit status 1 when a bomb is not refused or passes a mark.
//   bench_bombs [--work DIR]   (the encode rows need a folder for the files)
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "PngBuilder.h"
#include "gifcli/GifCli.h"
#include "platform/core/Exceptions.h"
#include "platform/graphics/AnimatedCursor.h"
#include "platform/graphics/Icon.h"

namespace {

using namespace kelmora;
namespace fs = std::filesystem;

constexpr double MarkSeconds = 0.1;
constexpr double MarkMiB = 64;

// A /proc/self/status field in kB.
long StatusKb(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == field) {
            long kb = 0;
            status >> kb;
            return kb;
        }
        status.ignore(1 << 20, '\n');
    }
    return -1;
}

struct Measure {
    bool Refused = false;
    double Seconds = 0;
    double MiB = 0;
    std::string Message;
};

// Runs load in a child: the peak resident size is reset there first
// (clear_refs 5), so the figure is what the load itself touched.
Measure InChild(const std::function<std::string()>& load) {
    int pipeFd[2];
    if (pipe(pipeFd) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipeFd[0]);
        std::ofstream("/proc/self/clear_refs") << "5";
        const long before = StatusKb("VmRSS:");
        const auto start = std::chrono::steady_clock::now();
        std::string message;
        bool refused = false;
        try {
            message = load();
            refused = !message.empty();
        } catch (const std::exception& e) {
            message = std::string("raised ") + e.what();
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double mib = double(StatusKb("VmHWM:") - before) / 1024.0;
        std::ostringstream out;
        out << refused << ' ' << seconds << ' ' << mib << ' ' << message;
        const std::string text = out.str();
        if (write(pipeFd[1], text.data(), text.size()) < 0) _exit(2);
        _exit(0);
    }
    close(pipeFd[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(pipeFd[0], buffer, sizeof buffer)) > 0;) text.append(buffer, std::size_t(n));
    close(pipeFd[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    Measure m;
    std::istringstream in(text);
    if (!(in >> m.Refused >> m.Seconds >> m.MiB)) {
        m.Message = "the child died (status " + std::to_string(status) + ")";
        return m;
    }
    std::getline(in >> std::ws, m.Message);
    return m;
}

template <class F>
std::string Refusal(F&& load) {
    try {
        load();
    } catch (const EInvalidGraphic& e) {
        return e.Message();
    }
    return "";
}

} // namespace

int main(int argc, char** argv) {
    fs::path work = fs::temp_directory_path() / ("kelmora-bench-bombs-" + std::to_string(getpid()));
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--work") == 0) work = argv[i + 1];
    fs::create_directories(work);

    struct Bomb {
        const char* Name;
        pngbuilder::Bytes Bytes;
        bool Cursor;
        std::string File;
    } bombs[] = {
        {"icon, 16384 x 16384 PNG", pngbuilder::IconBomb(), false, "bomb.ico"},
        {"cursor, 48 frames of 4096 x 4096", pngbuilder::CursorFramesBomb(), true, "frames.ani"},
        {"cursor, 4096 steps of 4096 x 4096", pngbuilder::CursorStepsBomb(), true, "steps.ani"},
    };
    int status = 0;
    std::printf("%-36s %-8s %8s %10s %10s  %s\n", "bomb", "through", "bytes", "seconds", "MiB", "refusal");
    for (Bomb& b : bombs) {
        b.File = (work / b.File).string();
        std::ofstream(b.File, std::ios::binary)
            .write(reinterpret_cast<const char*>(b.Bytes.data()), std::streamsize(b.Bytes.size()));
        const std::function<std::string()> library = [&b] {
            return b.Cursor ? Refusal([&] {
                TAnimatedCursorImage c;
                c.LoadFromMemory(b.Bytes.data(), b.Bytes.size());
            })
                            : Refusal([&] {
                                  TIcon i;
                                  i.LoadFromMemory(b.Bytes.data(), b.Bytes.size());
                              });
        };
        const std::function<std::string()> encode = [&b, &work] {
            std::ostringstream out, err;
            const int code = gifcli::Run({"encode", "-o", (work / "out.gif").string(), b.File}, out, err);
            std::string text = err.str();
            if (!text.empty() && text.back() == '\n') text.pop_back();
            return code == 1 ? text : std::string();
        };
        for (const auto& [through, load] : {std::pair{"library", library}, std::pair{"encode", encode}}) {
            const Measure m = InChild(load);
            const bool ok = m.Refused && m.Seconds <= MarkSeconds && m.MiB <= MarkMiB;
            if (!ok) status = 1;
            std::printf("%-36s %-8s %8zu %10.4f %10.1f  %s%s\n", b.Name, through, b.Bytes.size(), m.Seconds, m.MiB,
                        ok ? "" : "OVER THE MARK: ", m.Message.c_str());
        }
    }
    std::printf("marks: refused within %.1f s and %.0f MiB\n", MarkSeconds, MarkMiB);
    fs::remove_all(work);
    return status;
}
