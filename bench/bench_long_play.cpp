// A long full-HD animation played to its end: 2000 frames of 1920 x 1080
// (generated here) played frame by frame through the animator control on a
// headless form, its last frame composed by kelmora-gif compose and every
// frame hashed by kelmora-gif checksums; giflib, decoding every frame with
// its line interface onto one screen, is the peer.
// With --big, 300 mostly transparent 4096 x 4096 frames of two colours that
// restore to the background, where the time is in drawing and refilling the
// screen rather than in decoding. With --sparse, 300 frames of 4096 x 4096
// that each hold one opaque pixel (the code stream stops after it; the rest
// is the transparent index 0) and keep what they drew.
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
//   bench_long_play [--frames N] [--big | --sparse] [--write FILE]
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
#include "platform/graphics/Streams.h"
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

void Put16(std::vector<std::uint8_t>& Out, int V) {
    Out.push_back(std::uint8_t(V));
    Out.push_back(std::uint8_t(V >> 8));
}

// A graphic control extension (Packed, a delay of DelayCs hundredths, the
// transparent index), then a frame covering the whole screen with no local
// table, then its code stream.
void PutScreenFrame(std::vector<std::uint8_t>& Out, std::uint8_t Packed, std::uint8_t DelayCs,
                    std::uint8_t TransparentIndex, const std::vector<std::uint8_t>& Stream) {
    Out.insert(Out.end(), {0x21, 0xF9, 4, Packed, DelayCs, 0, TransparentIndex, 0, 0x2C});
    Put16(Out, 0);
    Put16(Out, 0);
    Put16(Out, ScreenW);
    Put16(Out, ScreenH);
    Out.push_back(0);
    Out.insert(Out.end(), Stream.begin(), Stream.end());
}

// Full-screen frames: a flat field with a moving band and a grid of dots; odd
// variants leave holes of the transparent index in the band. Each variant is
// encoded once and its code stream reused, so making the file is quick.
std::vector<std::uint8_t> MakeAnimation(int Frames) {
    std::vector<std::vector<std::uint8_t>> Streams;
    for (int V = 0; V < Variants; ++V) {
        std::vector<std::uint8_t> Indices(std::size_t(ScreenW) * ScreenH, std::uint8_t(20 + V * 9));
        const int BandTop = (V * 131) % (ScreenH - 96);
        for (int Y = 0; Y < ScreenH; ++Y)
            for (int X = 0; X < ScreenW; ++X) {
                std::uint8_t& P = Indices[std::size_t(Y) * ScreenW + X];
                if (Y >= BandTop && Y < BandTop + 96)
                    P = (V % 2 && (X / 16 + Y / 16) % 3 == 0) ? TransparentIdx : 200;
                else if (X % 97 == V && Y % 89 == 0)
                    P = 7;
            }
        const std::vector<std::uint8_t> Bits = bench::PackDIB(Indices.data(), ScreenW, ScreenH, 8);
        TMemoryStream Data;
        EncodeLZW(Data, TDIBHeader{ScreenW, ScreenH, 8}, false, {}, Bits.data());
        Streams.push_back(Data.Bytes());
    }
    std::vector<std::uint8_t> Out = {'G', 'I', 'F', '8', '9', 'a'};
    Put16(Out, ScreenW);
    Put16(Out, ScreenH);
    Out.insert(Out.end(), {0xF7, 0, 0});
    for (int I = 0; I < 256; ++I) Out.insert(Out.end(), {std::uint8_t(I), std::uint8_t(255 - I), std::uint8_t(I * 5)});
    for (int F = 0; F < Frames; ++F) {
        const int V = F % Variants;
        PutScreenFrame(Out, std::uint8_t((1 << 2) | (V % 2)), 4, TransparentIdx, Streams[std::size_t(V)]);
    }
    Out.push_back(0x3B);
    return Out;
}

// Screen-sized frames of a 2-colour table: index 1 transparent except a
// 512 x 512 square of index 0 that moves; each restores to the background.
std::vector<std::uint8_t> MakeBigAnimation(int Frames) {
    std::vector<std::vector<std::uint8_t>> Streams;
    for (int V = 0; V < Variants; ++V) {
        std::vector<std::uint8_t> Indices(std::size_t(ScreenW) * ScreenH, 1);
        const int Left = V * 431 % (ScreenW - 512), Top = V * 277 % (ScreenH - 512);
        for (int Y = Top; Y < Top + 512; ++Y)
            std::fill_n(Indices.begin() + std::ptrdiff_t(std::size_t(Y) * ScreenW + std::size_t(Left)), 512, 0);
        const std::vector<std::uint8_t> Bits = bench::PackDIB(Indices.data(), ScreenW, ScreenH, 1);
        TMemoryStream Data;
        EncodeLZW(Data, TDIBHeader{ScreenW, ScreenH, 1}, false, {}, Bits.data());
        Streams.push_back(Data.Bytes());
    }
    std::vector<std::uint8_t> Out = {'G', 'I', 'F', '8', '9', 'a'};
    Put16(Out, ScreenW);
    Put16(Out, ScreenH);
    Out.insert(Out.end(), {0x80, 0, 0, 200, 40, 40, 255, 255, 255});
    for (int F = 0; F < Frames; ++F) {
        const int V = F % Variants;
        PutScreenFrame(Out, std::uint8_t((2 << 2) | 1), 4, 1, Streams[std::size_t(V)]);
    }
    Out.push_back(0x3B);
    return Out;
}

// Screen-sized transparent frames of a 2-colour table whose code stream
// stops after one pixel of index 1; each keeps what it drew. Complete: the
// same pictures with every pixel in the stream, for a peer that refuses a
// stream that stops early.
std::vector<std::uint8_t> MakeSparseAnimation(int Frames, bool Complete) {
    // Clear, 1, end of information at 3 bits a code.
    std::vector<std::uint8_t> Stream = {2, 2, 0x4C, 0x01, 0};
    if (Complete) {
        std::vector<std::uint8_t> Indices(std::size_t(ScreenW) * ScreenH, 0);
        Indices[0] = 1;
        const std::vector<std::uint8_t> Bits = bench::PackDIB(Indices.data(), ScreenW, ScreenH, 1);
        TMemoryStream Data;
        EncodeLZW(Data, TDIBHeader{ScreenW, ScreenH, 1}, false, {}, Bits.data());
        Stream = Data.Bytes();
    }
    std::vector<std::uint8_t> Out = {'G', 'I', 'F', '8', '9', 'a'};
    Put16(Out, ScreenW);
    Put16(Out, ScreenH);
    Out.insert(Out.end(), {0x80, 0, 0, 0, 0, 0, 255, 0, 0});
    for (int F = 0; F < Frames; ++F) {
        PutScreenFrame(Out, std::uint8_t((1 << 2) | 1), 1, 0, Stream);
    }
    Out.push_back(0x3B);
    return Out;
}

void UseBigScreen() {
    ScreenW = 4096;
    ScreenH = 4096;
}

double Seconds(Clock::time_point Since) { return std::chrono::duration<double>(Clock::now() - Since).count(); }

// The parts, each run in a child process: they print "<seconds> <frames>".
int PlayThroughControl(const std::string& File) {
    const std::vector<std::uint8_t> Bytes = bench::ReadFileBytes(File);
    bench::THeadlessControl Control(ScreenW, ScreenH);
    THeadlessWindowSystem& Ws = Control.Ws;
    TGIFAnimator* Animator = Control.Animator;
    const auto Start = Clock::now();
    {
        TGIFImage Loaded;
        bench::LoadGIF(Loaded, Bytes);
        Animator->SetImage(&Loaded);
    }
    Ws.ProcessMessages(); // the first frame's paint
    const int Count = Animator->Image()->FrameCount();
    for (int I = 1; I < Count; ++I) Animator->StepFrame(&Animator->AnimationTimer());
    std::printf("%f %d\n", Seconds(Start), Count);
    return Animator->FrameIndex() == Count - 1 ? 0 : 1;
}

// Every frame composed from scratch (ComposeFrame), as a jump to any frame does.
int ComposeEachFromScratch(const std::string& File) {
    const std::vector<std::uint8_t> Bytes = bench::ReadFileBytes(File);
    const auto Start = Clock::now();
    TGIFImage Image;
    TMemoryStream S;
    S.WriteBuffer(Bytes.data(), Bytes.size());
    S.SetPosition(0);
    Image.LoadFromStream(S);
    std::uint64_t Sum = 0;
    for (int I = 0; I < Image.FrameCount(); ++I) {
        TColor Trans = clNone;
        Sum += ComposeFrame(Image, I, Trans, true)->Bits()[0];
    }
    std::printf("%f %d\n", Seconds(Start), Image.FrameCount());
    return Sum == ~std::uint64_t(0) ? 1 : 0;
}

int ComposeLastInCli(const std::string& File, int Frames) {
    const std::string Out = File + ".last.png";
    std::ostringstream Sink, Err;
    const auto Start = Clock::now();
    const int Status = gifcli::Run({"compose", File, std::to_string(Frames - 1), "-o", Out}, Sink, Err);
    std::printf("%f %d\n", Seconds(Start), Frames);
    std::filesystem::remove(Out);
    if (Status != 0) std::fprintf(stderr, "%s", Err.str().c_str());
    return Status;
}

int ChecksumsInCli(const std::string& File, int Frames) {
    std::ostringstream Lines, Err;
    const auto Start = Clock::now();
    const int Status = gifcli::Run({"checksums", File}, Lines, Err);
    std::printf("%f %d\n", Seconds(Start), Frames);
    if (Status != 0) std::fprintf(stderr, "%s", Err.str().c_str());
    // Every frame's line, none failed.
    const std::string Text = Lines.str();
    const bool Whole = std::count(Text.begin(), Text.end(), '\n') == Frames && Text.find('!') == std::string::npos;
    return Status != 0 ? Status : Whole ? 0 : 1;
}

int PlayWithGiflib(const std::string& File) {
    const std::vector<std::uint8_t> Bytes = bench::ReadFileBytes(File);
    const auto Start = Clock::now();
    std::string Why;
    const int Frames = bench::GiflibPlay(Bytes, Why);
    std::printf("%f %d\n", Seconds(Start), Frames);
    if (Frames < 0) std::fprintf(stderr, "giflib: %s\n", Why.c_str());
    return Frames < 0 ? 1 : 0;
}

struct TPart {
    double Seconds = 0;
    int Frames = 0;
    double PeakMiB = 0;
    bool Ok = false;
};

TPart RunPart(const std::vector<std::string>& Args) {
    int Pipe[2];
    TPart Part;
    if (pipe(Pipe) != 0) return Part;
    const pid_t Child = fork();
    if (Child == 0) {
        dup2(Pipe[1], STDOUT_FILENO);
        close(Pipe[0]);
        close(Pipe[1]);
        std::vector<char*> Argv;
        for (const std::string& A : Args) Argv.push_back(const_cast<char*>(A.c_str()));
        Argv.push_back(nullptr);
        execv("/proc/self/exe", Argv.data());
        _exit(127);
    }
    close(Pipe[1]);
    std::string Text;
    char Buffer[256];
    for (ssize_t N; (N = read(Pipe[0], Buffer, sizeof Buffer)) > 0;) Text.append(Buffer, std::size_t(N));
    close(Pipe[0]);
    int Status = 0;
    rusage Usage{};
    wait4(Child, &Status, 0, &Usage);
    Part.PeakMiB = double(Usage.ru_maxrss) / 1024.0; // kilobytes on Linux
    Part.Ok = WIFEXITED(Status) && WEXITSTATUS(Status) == 0 &&
              std::sscanf(Text.c_str(), "%lf %d", &Part.Seconds, &Part.Frames) == 2;
    return Part;
}

} // namespace

int main(int Argc, char** Argv) {
    // The children are told the screen by a trailing "big".
    if (Argc > 1 && (std::strcmp(Argv[Argc - 1], "big") == 0 || std::strcmp(Argv[Argc - 1], "sparse") == 0)) {
        UseBigScreen();
        --Argc;
    }
    if (Argc == 3 && std::strcmp(Argv[1], "control") == 0) return PlayThroughControl(Argv[2]);
    if (Argc == 3 && std::strcmp(Argv[1], "scratch") == 0) return ComposeEachFromScratch(Argv[2]);
    if (Argc == 4 && std::strcmp(Argv[1], "cli") == 0) return ComposeLastInCli(Argv[2], std::atoi(Argv[3]));
    if (Argc == 4 && std::strcmp(Argv[1], "checksums") == 0) return ChecksumsInCli(Argv[2], std::atoi(Argv[3]));
    if (Argc == 3 && std::strcmp(Argv[1], "giflib") == 0) return PlayWithGiflib(Argv[2]);
    int Frames = 0;
    bool Big = false, Sparse = false;
    std::string WriteTo;
    for (int I = 1; I < Argc; ++I) {
        if (std::strcmp(Argv[I], "--big") == 0)
            Big = true;
        else if (std::strcmp(Argv[I], "--sparse") == 0)
            Sparse = true;
        else if (std::strcmp(Argv[I], "--write") == 0 && I + 1 < Argc)
            WriteTo = Argv[++I];
        else if (std::strcmp(Argv[I], "--frames") == 0 && I + 1 < Argc)
            Frames = std::atoi(Argv[++I]);
        else
            Frames = -1;
    }
    if (Frames == 0) Frames = Big || Sparse ? 300 : 2000;
    if (Frames < 2 || (Big && Sparse)) {
        std::fprintf(stderr, "usage: bench_long_play [--frames N] [--big | --sparse] [--write FILE]  (N >= 2)\n");
        return 2;
    }
    if (Big || Sparse) UseBigScreen();
    const double CommandLimitMiB = 4.0 * ScreenW * ScreenH / (1 << 20) + 256;
    const double ScratchLimitMiB = CommandLimitMiB + 16;

    if (!WriteTo.empty()) {
        bench::WriteFileBytes(WriteTo, Sparse ? MakeSparseAnimation(Frames, false)
                                       : Big  ? MakeBigAnimation(Frames)
                                              : MakeAnimation(Frames));
        return 0;
    }
    const std::string File =
        (std::filesystem::temp_directory_path() / ("kelmora_long_play_" + std::to_string(getpid()) + ".gif")).string();
    const std::vector<std::uint8_t> Gif = Sparse ? MakeSparseAnimation(Frames, false)
                                          : Big  ? MakeBigAnimation(Frames)
                                                 : MakeAnimation(Frames);
    bench::WriteFileBytes(File, Gif);
    auto Child = [&](std::vector<std::string> Args) {
        if (Big) Args.push_back("big");
        if (Sparse) Args.push_back("sparse");
        return RunPart(Args);
    };
    const TPart Control = Child({Argv[0], "control", File});
    const TPart Scratch = Child({Argv[0], "scratch", File});
    const TPart Cli = Child({Argv[0], "cli", File, std::to_string(Frames)});
    const TPart Sums = Child({Argv[0], "checksums", File, std::to_string(Frames)});
    const std::string PeerFile = Sparse ? File + ".complete.gif" : File;
    if (Sparse) bench::WriteFileBytes(PeerFile, MakeSparseAnimation(Frames, true));
    const TPart Peer = Child({Argv[0], "giflib", PeerFile});
    std::filesystem::remove(File);
    if (Sparse) std::filesystem::remove(PeerFile);

    std::printf("%d frames of %d x %d (%.1f KB of GIF)\n", Frames, ScreenW, ScreenH, double(Gif.size()) / 1e3);
    auto Row = [&](const char* Name, const TPart& P) {
        if (!P.Ok) {
            std::printf("  %-40s FAILED\n", Name);
            return;
        }
        std::printf("  %-40s %8.2f s  %7.3f ms/frame  peak %7.1f MiB\n", Name, P.Seconds, 1000 * P.Seconds / Frames,
                    P.PeakMiB);
    };
    Row("control, every frame played (headless)", Control);
    Row("every frame composed from scratch", Scratch);
    Row("kelmora-gif compose, last frame", Cli);
    Row("kelmora-gif checksums, every frame", Sums);
    Row(Sparse ? "giflib, the same pictures, complete streams" : "giflib, every frame decoded onto a screen", Peer);
    if (Control.Ok && Peer.Ok) std::printf("  ratio control/giflib per frame: %.3f\n", Control.Seconds / Peer.Seconds);
    if (Scratch.Ok && Peer.Ok) std::printf("  ratio from scratch/giflib: %.3f\n", Scratch.Seconds / Peer.Seconds);
    if (Cli.Ok && Peer.Ok) std::printf("  ratio compose/giflib: %.3f\n", Cli.Seconds / Peer.Seconds);
    if (Sums.Ok && Peer.Ok) std::printf("  ratio checksums/giflib: %.3f\n", Sums.Seconds / Peer.Seconds);
    const bool ControlBounded = Control.Ok && Control.PeakMiB < ControlLimitMiB;
    const bool CommandsBounded = Cli.Ok && Sums.Ok && Cli.PeakMiB < CommandLimitMiB && Sums.PeakMiB < CommandLimitMiB;
    const bool ScratchBounded = !Sparse || (Scratch.Ok && Scratch.PeakMiB < ScratchLimitMiB);
    std::printf("  control's peak under %.0f MiB: %s\n", ControlLimitMiB, ControlBounded ? "yes" : "NO");
    std::printf("  commands' peak under %.0f MiB (screen + 256 MiB): %s\n", CommandLimitMiB,
                CommandsBounded ? "yes" : "NO");
    if (Sparse)
        std::printf("  from scratch under %.0f MiB (screen + budget + 16 MiB): %s\n", ScratchLimitMiB,
                    ScratchBounded ? "yes" : "NO");
    return ControlBounded && CommandsBounded && ScratchBounded && Peer.Ok ? 0 : 1;
}
