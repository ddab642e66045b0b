// A long full-HD animation played to its end: 2000 frames of 1920 x 1080
// (generated here) played frame by frame through the animator control on a
// headless form, its last frame composed by kelmora-gif compose and every
// frame hashed by kelmora-gif checksums; giflib, decoding every frame with
// its line interface onto one screen, is the peer. The control plays it
// twice: decoding as it plays (the image's decode policy for an animation
// this large) and, for comparison, keeping every decoded frame up to the
// decode budget; each with its peak and its slowest tick.
// With --big, 300 mostly transparent 4096 x 4096 frames of two colours that
// restore to the background, where the time is in drawing and refilling the
// screen rather than in decoding. With --sparse, 300 frames of 4096 x 4096
// that each hold one opaque pixel (the code stream stops after it; the rest
// is the transparent index 0) and keep what they drew. With --sparse-opaque,
// the same frames without a transparent index: each covers the whole screen.
// --recolour (with either) gives every other frame a local table of other
// colours, so that no step finds its pixels on the screen already.
// Each part runs in a process of its own, so each peak resident size is its
// own. The lines: the control at most 512 MiB; the commands at most the
// composed screen (4 bytes a pixel) plus 256 MiB; with --sparse, composing
// every frame from scratch in the library (its 256 MiB decode budget full of
// bitmaps) at most the screen plus 256 MiB plus 16 MiB for the program. The
// control's peak on a 4096 x 4096 screen is the budget plus three 64 MiB
// screens, none a stray copy: the form's surface (the control paints
// straight onto it), the window system's own and the kept composition.
// With --write FILE the generated animation is written there and nothing
// runs, so the commands can be measured on it one by one.
//   bench_long_play [--frames N] [--big | --sparse | --sparse-opaque] [--recolour] [--write FILE]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "BenchControl.h"
#include "BenchGIF.h"
#include "BenchImage.h"
#include "GiflibPeer.h"
#include "animator/Compose.h"
#include "animator/GIFAnimator.h"
#include "gif/GIFImage.h"
#include "gif/LZW.h"
#include "gifcli/GifCli.h"
#include "platform/core/Streams.h"
#include "platform/headless/HeadlessWindowSystem.h"
#include "platform/windowing/Forms.h"

namespace {

using namespace kelmora;
using Clock = std::chrono::steady_clock;

int ScreenW = 1920;
int ScreenH = 1080;
constexpr int Variants = 8;
constexpr std::uint8_t TransparentIdx = 255;
constexpr double ControlLimitMiB = 512;

void Put16(std::vector<std::uint8_t>& out, int v) {
    out.push_back(std::uint8_t(v));
    out.push_back(std::uint8_t(v >> 8));
}

// A graphic control extension (packed, a delay of delayCs hundredths, the
// transparent index), then a frame covering the whole screen with no local
// table (or the two colours of local), then its code stream.
void PutScreenFrame(std::vector<std::uint8_t>& out, std::uint8_t packed, std::uint8_t delayCs,
                    std::uint8_t transparentIndex, const std::vector<std::uint8_t>& Stream,
                    const std::vector<std::uint8_t>& local = {}) {
    out.insert(out.end(), {0x21, 0xF9, 4, packed, delayCs, 0, transparentIndex, 0, 0x2C});
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, ScreenW);
    Put16(out, ScreenH);
    out.push_back(local.empty() ? 0 : 0x80);
    out.insert(out.end(), local.begin(), local.end());
    out.insert(out.end(), Stream.begin(), Stream.end());
}

// Full-screen frames: a flat field with a moving band and a grid of dots; odd
// variants leave holes of the transparent index in the band. Each variant is
// encoded once and its code stream reused, so making the file is quick.
std::vector<std::uint8_t> MakeAnimation(int frames) {
    std::vector<std::vector<std::uint8_t>> streams;
    for (int v = 0; v < Variants; ++v) {
        std::vector<std::uint8_t> indices(std::size_t(ScreenW) * ScreenH, std::uint8_t(20 + v * 9));
        const int bandTop = (v * 131) % (ScreenH - 96);
        for (int y = 0; y < ScreenH; ++y)
            for (int x = 0; x < ScreenW; ++x) {
                std::uint8_t& p = indices[std::size_t(y) * ScreenW + x];
                if (y >= bandTop && y < bandTop + 96)
                    p = (v % 2 && (x / 16 + y / 16) % 3 == 0) ? TransparentIdx : 200;
                else if (x % 97 == v && y % 89 == 0)
                    p = 7;
            }
        const std::vector<std::uint8_t> bits = bench::PackDIB(indices.data(), ScreenW, ScreenH, 8);
        TMemoryStream data;
        EncodeLZW(data, TDIBHeader{ScreenW, ScreenH, 8}, false, {}, bits.data());
        streams.push_back(data.Bytes());
    }
    std::vector<std::uint8_t> out = {'G', 'I', 'F', '8', '9', 'a'};
    Put16(out, ScreenW);
    Put16(out, ScreenH);
    out.insert(out.end(), {0xF7, 0, 0});
    for (int i = 0; i < 256; ++i) out.insert(out.end(), {std::uint8_t(i), std::uint8_t(255 - i), std::uint8_t(i * 5)});
    for (int f = 0; f < frames; ++f) {
        const int v = f % Variants;
        PutScreenFrame(out, std::uint8_t((1 << 2) | (v % 2)), 4, TransparentIdx, streams[std::size_t(v)]);
    }
    out.push_back(0x3B);
    return out;
}

// Screen-sized frames of a 2-colour table: index 1 transparent except a
// 512 x 512 square of index 0 that moves; each restores to the background.
std::vector<std::uint8_t> MakeBigAnimation(int frames) {
    std::vector<std::vector<std::uint8_t>> streams;
    for (int v = 0; v < Variants; ++v) {
        std::vector<std::uint8_t> indices(std::size_t(ScreenW) * ScreenH, 1);
        const int left = v * 431 % (ScreenW - 512), top = v * 277 % (ScreenH - 512);
        for (int y = top; y < top + 512; ++y)
            std::fill_n(indices.begin() + std::ptrdiff_t(std::size_t(y) * ScreenW + std::size_t(left)), 512, 0);
        const std::vector<std::uint8_t> bits = bench::PackDIB(indices.data(), ScreenW, ScreenH, 1);
        TMemoryStream data;
        EncodeLZW(data, TDIBHeader{ScreenW, ScreenH, 1}, false, {}, bits.data());
        streams.push_back(data.Bytes());
    }
    std::vector<std::uint8_t> out = {'G', 'I', 'F', '8', '9', 'a'};
    Put16(out, ScreenW);
    Put16(out, ScreenH);
    out.insert(out.end(), {0x80, 0, 0, 200, 40, 40, 255, 255, 255});
    for (int f = 0; f < frames; ++f) {
        const int v = f % Variants;
        PutScreenFrame(out, std::uint8_t((2 << 2) | 1), 4, 1, streams[std::size_t(v)]);
    }
    out.push_back(0x3B);
    return out;
}

// Screen-sized transparent frames of a 2-colour table whose code stream
// stops after one pixel of index 1; each keeps what it drew. complete: the
// same pictures with every pixel in the stream, for a peer that refuses a
// stream that stops early. opaque: no transparent index, so index 0 is drawn.
// recolour: every other frame has a local table of other colours, so that
// no frame draws the pixels already there.
std::vector<std::uint8_t> MakeSparseAnimation(int frames, bool complete, bool opaque, bool recolour) {
    // Clear, 1, end of information at 3 bits a code.
    std::vector<std::uint8_t> stream = {2, 2, 0x4C, 0x01, 0};
    if (complete) {
        std::vector<std::uint8_t> indices(std::size_t(ScreenW) * ScreenH, 0);
        indices[0] = 1;
        const std::vector<std::uint8_t> bits = bench::PackDIB(indices.data(), ScreenW, ScreenH, 1);
        TMemoryStream data;
        EncodeLZW(data, TDIBHeader{ScreenW, ScreenH, 1}, false, {}, bits.data());
        stream = data.Bytes();
    }
    std::vector<std::uint8_t> out = {'G', 'I', 'F', '8', '9', 'a'};
    Put16(out, ScreenW);
    Put16(out, ScreenH);
    out.insert(out.end(), {0x80, 0, 0, 0, 0, 0, 255, 0, 0});
    for (int f = 0; f < frames; ++f) {
        const bool other = recolour && f % 2 == 1;
        PutScreenFrame(out, std::uint8_t((1 << 2) | (opaque ? 0 : 1)), 1, 0, stream,
                       other ? std::vector<std::uint8_t>{0, 0, 255, 0, 255, 0} : std::vector<std::uint8_t>{});
    }
    out.push_back(0x3B);
    return out;
}

void UseBigScreen() {
    ScreenW = 4096;
    ScreenH = 4096;
}

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// The parts, each run in a child process: they print "<seconds> <frames>",
// the control also its slowest tick in milliseconds. keepAll: the image keeps
// its decoded frames up to the decode budget, as it did before frames were
// decoded as they play.
int PlayThroughControl(const std::string& file, bool keepAll) {
    const std::vector<std::uint8_t> bytes = bench::ReadFileBytes(file);
    bench::THeadlessControl control(ScreenW, ScreenH);
    THeadlessWindowSystem& ws = control.Ws;
    TGIFAnimator* animator = control.Animator;
    if (keepAll) animator->Image()->SetDecodePolicy({INT64_MAX, DefaultPlayingFrames});
    const auto start = Clock::now();
    {
        TGIFImage loaded;
        bench::LoadGIF(loaded, bytes);
        animator->SetImage(&loaded);
    }
    ws.ProcessMessages(); // the first frame's paint
    const int count = animator->Image()->FrameCount();
    double worst = 0;
    for (int i = 1; i < count; ++i) {
        const auto tick = Clock::now();
        animator->StepFrame(&animator->AnimationTimer());
        worst = std::max(worst, Seconds(tick));
    }
    std::printf("%f %d %f\n", Seconds(start), count, 1000 * worst);
    return animator->FrameIndex() == count - 1 ? 0 : 1;
}

// Every frame composed from scratch (ComposeFrame), as a jump to any frame does.
int ComposeEachFromScratch(const std::string& file) {
    const std::vector<std::uint8_t> bytes = bench::ReadFileBytes(file);
    const auto start = Clock::now();
    TGIFImage image;
    TMemoryStream s;
    s.WriteBuffer(bytes.data(), bytes.size());
    s.SetPosition(0);
    image.LoadFromStream(s);
    std::uint64_t sum = 0;
    for (int i = 0; i < image.FrameCount(); ++i) {
        TColor trans = clNone;
        sum += ComposeFrame(image, i, trans, true)->Bits()[0];
    }
    std::printf("%f %d\n", Seconds(start), image.FrameCount());
    return sum == ~std::uint64_t(0) ? 1 : 0;
}

int ComposeLastInCli(const std::string& file, int frames) {
    const std::string out = file + ".last.png";
    std::ostringstream sink, err;
    const auto start = Clock::now();
    const int status = gifcli::Run({"compose", file, std::to_string(frames - 1), "-o", out}, sink, err);
    std::printf("%f %d\n", Seconds(start), frames);
    std::filesystem::remove(out);
    if (status != 0) std::fprintf(stderr, "%s", err.str().c_str());
    return status;
}

int ChecksumsInCli(const std::string& file, int frames) {
    std::ostringstream lines, err;
    const auto start = Clock::now();
    const int status = gifcli::Run({"checksums", file}, lines, err);
    std::printf("%f %d\n", Seconds(start), frames);
    if (status != 0) std::fprintf(stderr, "%s", err.str().c_str());
    // Every frame's line, none failed.
    const std::string text = lines.str();
    const bool whole = std::count(text.begin(), text.end(), '\n') == frames && text.find('!') == std::string::npos;
    return status != 0 ? status : whole ? 0 : 1;
}

int PlayWithGiflib(const std::string& file) {
    const std::vector<std::uint8_t> bytes = bench::ReadFileBytes(file);
    const auto start = Clock::now();
    std::string why;
    const int frames = bench::GiflibPlay(bytes, why);
    std::printf("%f %d\n", Seconds(start), frames);
    if (frames < 0) std::fprintf(stderr, "giflib: %s\n", why.c_str());
    return frames < 0 ? 1 : 0;
}

struct TPart {
    double Seconds = 0;
    int Frames = 0;
    double PeakMiB = 0;
    double WorstMs = -1;
    bool Ok = false;
};

TPart RunPart(const std::vector<std::string>& args) {
    int fds[2];
    TPart part;
    if (pipe(fds) != 0) return part;
    const pid_t child = fork();
    if (child == 0) {
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        close(fds[1]);
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv("/proc/self/exe", argv.data());
        _exit(127);
    }
    close(fds[1]);
    std::string text;
    char buffer[256];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, std::size_t(n));
    close(fds[0]);
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    part.PeakMiB = double(usage.ru_maxrss) / 1024.0; // kilobytes on Linux
    part.Ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
              std::sscanf(text.c_str(), "%lf %d %lf", &part.Seconds, &part.Frames, &part.WorstMs) >= 2;
    return part;
}

} // namespace

int main(int argc, char** argv) {
    // The children are told the 4096 x 4096 screen by a trailing "big", "sparse" or "opaque".
    if (argc > 1 && (std::strcmp(argv[argc - 1], "big") == 0 || std::strcmp(argv[argc - 1], "sparse") == 0 ||
                     std::strcmp(argv[argc - 1], "opaque") == 0)) {
        UseBigScreen();
        --argc;
    }
    if (argc == 3 && std::strcmp(argv[1], "control") == 0) return PlayThroughControl(argv[2], false);
    if (argc == 3 && std::strcmp(argv[1], "control-kept") == 0) return PlayThroughControl(argv[2], true);
    if (argc == 3 && std::strcmp(argv[1], "scratch") == 0) return ComposeEachFromScratch(argv[2]);
    if (argc == 4 && std::strcmp(argv[1], "cli") == 0) return ComposeLastInCli(argv[2], std::atoi(argv[3]));
    if (argc == 4 && std::strcmp(argv[1], "checksums") == 0) return ChecksumsInCli(argv[2], std::atoi(argv[3]));
    if (argc == 3 && std::strcmp(argv[1], "giflib") == 0) return PlayWithGiflib(argv[2]);
    int frames = 0;
    bool big = false, sparse = false, opaque = false, recolour = false;
    std::string writeTo;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--big") == 0)
            big = true;
        else if (std::strcmp(argv[i], "--sparse") == 0)
            sparse = true;
        else if (std::strcmp(argv[i], "--sparse-opaque") == 0)
            sparse = opaque = true;
        else if (std::strcmp(argv[i], "--recolour") == 0)
            recolour = true;
        else if (std::strcmp(argv[i], "--write") == 0 && i + 1 < argc)
            writeTo = argv[++i];
        else if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc)
            frames = std::atoi(argv[++i]);
        else
            frames = -1;
    }
    if (frames == 0) frames = big || sparse ? 300 : 2000;
    if (frames < 2 || (big && sparse) || (recolour && !sparse)) {
        std::fprintf(stderr,
                     "usage: bench_long_play [--frames N] [--big | --sparse | --sparse-opaque] [--recolour]"
                     " [--write FILE]  (N >= 2; --recolour with a sparse mode)\n");
        return 2;
    }
    if (big || sparse) UseBigScreen();
    const double commandLimitMiB = 4.0 * ScreenW * ScreenH / (1 << 20) + 256;
    const double scratchLimitMiB = commandLimitMiB + 16;

    const std::vector<std::uint8_t> gif = sparse ? MakeSparseAnimation(frames, false, opaque, recolour)
                                          : big  ? MakeBigAnimation(frames)
                                                 : MakeAnimation(frames);
    if (!writeTo.empty()) {
        bench::WriteFileBytes(writeTo, gif);
        return 0;
    }
    const std::string file =
        (std::filesystem::temp_directory_path() / ("kelmora_long_play_" + std::to_string(getpid()) + ".gif")).string();
    bench::WriteFileBytes(file, gif);
    auto child = [&](std::vector<std::string> args) {
        if (big) args.push_back("big");
        if (sparse) args.push_back(opaque ? "opaque" : "sparse");
        return RunPart(args);
    };
    const TPart control = child({argv[0], "control", file});
    const TPart kept = child({argv[0], "control-kept", file});
    const TPart scratch = child({argv[0], "scratch", file});
    const TPart cli = child({argv[0], "cli", file, std::to_string(frames)});
    const TPart sums = child({argv[0], "checksums", file, std::to_string(frames)});
    const std::string peerFile = sparse ? file + ".complete.gif" : file;
    if (sparse) bench::WriteFileBytes(peerFile, MakeSparseAnimation(frames, true, opaque, recolour));
    const TPart peer = child({argv[0], "giflib", peerFile});
    std::filesystem::remove(file);
    if (sparse) std::filesystem::remove(peerFile);

    std::printf("%d frames of %d x %d (%.1f KB of GIF)\n", frames, ScreenW, ScreenH, double(gif.size()) / 1e3);
    auto row = [&](const char* name, const TPart& p) {
        if (!p.Ok) {
            std::printf("  %-40s FAILED\n", name);
            return;
        }
        std::printf("  %-40s %8.2f s  %7.3f ms/frame  peak %7.1f MiB", name, p.Seconds, 1000 * p.Seconds / frames,
                    p.PeakMiB);
        if (p.WorstMs >= 0) std::printf("  slowest tick %6.2f ms", p.WorstMs);
        std::printf("\n");
    };
    row("control, every frame played (headless)", control);
    row("the same, decoded frames kept (budget)", kept);
    row("every frame composed from scratch", scratch);
    row("kelmora-gif compose, last frame", cli);
    row("kelmora-gif checksums, every frame", sums);
    row(sparse ? "giflib, the same pictures, complete streams" : "giflib, every frame decoded onto a screen", peer);
    if (control.Ok && peer.Ok) std::printf("  ratio control/giflib per frame: %.3f\n", control.Seconds / peer.Seconds);
    if (scratch.Ok && peer.Ok) std::printf("  ratio from scratch/giflib: %.3f\n", scratch.Seconds / peer.Seconds);
    if (cli.Ok && peer.Ok) std::printf("  ratio compose/giflib: %.3f\n", cli.Seconds / peer.Seconds);
    if (sums.Ok && peer.Ok) std::printf("  ratio checksums/giflib: %.3f\n", sums.Seconds / peer.Seconds);
    const bool controlBounded = control.Ok && control.PeakMiB < ControlLimitMiB;
    const bool commandsBounded = cli.Ok && sums.Ok && cli.PeakMiB < commandLimitMiB && sums.PeakMiB < commandLimitMiB;
    const bool scratchBounded = !sparse || (scratch.Ok && scratch.PeakMiB < scratchLimitMiB);
    std::printf("  control's peak under %.0f MiB: %s\n", ControlLimitMiB, controlBounded ? "yes" : "NO");
    std::printf("  commands' peak under %.0f MiB (screen + 256 MiB): %s\n", commandLimitMiB,
                commandsBounded ? "yes" : "NO");
    if (sparse)
        std::printf("  from scratch under %.0f MiB (screen + budget + 16 MiB): %s\n", scratchLimitMiB,
                    scratchBounded ? "yes" : "NO");
    return controlBounded && commandsBounded && scratchBounded && peer.Ok ? 0 : 1;
}
