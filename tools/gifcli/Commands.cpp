// The subcommand table of kelmora-gif, its argument parsing and exit statuses.
#include <algorithm>
#include <charconv>
#include <new>
#include <ostream>

#include "gifcli/ComposeCommand.h"
#include "gifcli/FrameRows.h"
#include "gifcli/GifCli.h"
#include "platform/graphics/Exceptions.h"
#include "platform/graphics/Strings.h"

namespace kelmora::gifcli {

namespace {

constexpr const char* ProgramName = "kelmora-gif";

struct TUsageError {
    std::string Message;
};

// What a subcommand receives: its positional arguments and the -o value.
struct TCommandArgs {
    std::vector<std::string> Positional;
    std::string Output;
};

// --max-pixels N: the pixel limit of frames and screens for one run.
struct TPixelLimitScope {
    std::int64_t Saved = TGIFImage::MaxPixels();
    explicit TPixelLimitScope(std::int64_t Pixels) { TGIFImage::SetMaxPixels(Pixels); }
    ~TPixelLimitScope() { TGIFImage::SetMaxPixels(Saved); }
    TPixelLimitScope(const TPixelLimitScope&) = delete;
    TPixelLimitScope& operator=(const TPixelLimitScope&) = delete;
};

// Each command passes once over the frames it draws (checksums steps the
// playback composer from one frame to the next), so a bitmap kept for a
// later drawing is seldom drawn again: a small decode budget keeps the peak
// near the composed picture instead of that plus the library's 256 MiB.
constexpr std::int64_t ToolDecodedBytesLimit = std::int64_t(64) << 20;

struct TDecodedBytesScope {
    std::int64_t Saved = TGIFImage::DecodedBytesLimit();
    explicit TDecodedBytesScope(std::int64_t Bytes) { TGIFImage::SetDecodedBytesLimit(Bytes); }
    ~TDecodedBytesScope() { TGIFImage::SetDecodedBytesLimit(Saved); }
    TDecodedBytesScope(const TDecodedBytesScope&) = delete;
    TDecodedBytesScope& operator=(const TDecodedBytesScope&) = delete;
};

using TCommandRun = int (*)(const TCommandArgs& Args, std::ostream& Out);

// One line per subcommand; a new one is a function and a row here.
struct TCommand {
    const char* Name;
    const char* Arguments; // for the usage text
    std::size_t Positional;
    bool NeedsOutput; // takes -o OUT
    TCommandRun Run;
};

int FrameNumber(const std::string& Text) {
    int value = 0;
    const char* end = Text.data() + Text.size();
    auto [ptr, ec] = std::from_chars(Text.data(), end, value);
    if (Text.empty() || ec != std::errc() || ptr != end) throw TUsageError{"not a frame number: " + Text};
    return value;
}

int RunInfo(const TCommandArgs& Args, std::ostream& Out) {
    TGIFImage image;
    LoadGIF(Args.Positional[0], image);
    Out << InfoJson(image);
    return 0;
}

// Frame N of a loaded image; an image without frames says so.
TGIFFrame& FrameOf(TGIFImage& Image, int N) {
    if (Image.FrameCount() == 0) throw EInvalidGraphicOperation(strings::SGIFNoFrames);
    return *Image.FrameAt(N);
}

int RunIndices(const TCommandArgs& Args, std::ostream& Out) {
    const int n = FrameNumber(Args.Positional[1]);
    TGIFImage image;
    LoadGIF(Args.Positional[0], image);
    ForEachIndexRow(FrameOf(image, n),
                    [&](const std::uint8_t* Row, int Width) { Out.write(reinterpret_cast<const char*>(Row), Width); });
    return 0;
}

int RunFrame(const TCommandArgs& Args, std::ostream&) {
    const int n = FrameNumber(Args.Positional[1]);
    TGIFImage image;
    LoadGIF(Args.Positional[0], image);
    WriteFramePNG(FrameOf(image, n), Args.Output);
    return 0;
}

int RunComposeCommand(const TCommandArgs& Args, std::ostream&) {
    return RunCompose(Args.Positional[0], FrameNumber(Args.Positional[1]), Args.Output);
}

int RunRewrite(const TCommandArgs& Args, std::ostream&) {
    RewriteGIF(Args.Positional[0], Args.Positional[1]);
    return 0;
}

int RunChecksums(const TCommandArgs& Args, std::ostream& Out) {
    Out << FrameChecksums(Args.Positional[0]);
    return 0;
}

// encode takes options with values and one or more inputs, so it has a
// parser of its own.
constexpr const char* EncodeName = "encode";
constexpr const char* EncodeArguments = "-o OUT.gif [--delay MS] [--reduction NAME] [--loop N] IN...";
// A GIF delay is a 16-bit count of hundredths.
constexpr std::uint32_t MaxDelayMs = 655350;

std::uint32_t Number(const std::string& Option, const std::string& Text, std::uint32_t Max) {
    std::uint32_t value = 0;
    const char* end = Text.data() + Text.size();
    auto [ptr, ec] = std::from_chars(Text.data(), end, value);
    if (Text.empty() || ec != std::errc() || ptr != end || value > Max)
        throw TUsageError{Option + " takes a number from 0 to " + std::to_string(Max) + ": " + Text};
    return value;
}

TEncodeOptions ParseEncodeArgs(const std::vector<std::string>& Args) {
    TEncodeOptions options;
    bool haveOutput = false, haveReduction = false;
    for (std::size_t i = 1; i < Args.size(); ++i) {
        const std::string& a = Args[i];
        const bool takesValue = a == "-o" || a == "--delay" || a == "--reduction" || a == "--loop";
        if (!takesValue) {
            if (a.size() > 1 && a[0] == '-') throw TUsageError{"unknown option: " + a};
            options.Inputs.push_back(a);
            continue;
        }
        if (i + 1 == Args.size()) throw TUsageError{a + " needs a value"};
        const std::string& value = Args[++i];
        if (a == "-o") {
            if (haveOutput) throw TUsageError{"-o given twice"};
            options.Output = value;
            haveOutput = true;
        } else if (a == "--delay") {
            if (options.DelayMs) throw TUsageError{"--delay given twice"};
            options.DelayMs = Number(a, value, MaxDelayMs);
        } else if (a == "--reduction") {
            if (haveReduction) throw TUsageError{"--reduction given twice"};
            if (!ReductionByName(value, options.Reduction))
                throw TUsageError{"unknown reduction: " + value +
                                  " (popularity, median-cut, fixed-784, fixed-666, channel-ramps, grayscale)"};
            haveReduction = true;
        } else {
            if (options.Loop) throw TUsageError{"--loop given twice"};
            options.Loop = std::uint16_t(Number(a, value, 0xFFFF));
        }
    }
    if (!haveOutput) throw TUsageError{"encode needs -o OUT.gif"};
    if (options.Inputs.empty()) throw TUsageError{"encode needs at least one input"};
    return options;
}

const TCommand Commands[] = {
    {"info", "FILE", 1, false, RunInfo},
    {"indices", "FILE N", 2, false, RunIndices},
    {"frame", "FILE N -o OUT.png", 2, true, RunFrame},
    {"compose", "FILE N -o OUT.png", 2, true, RunComposeCommand},
    {"rewrite", "IN.gif OUT.gif", 2, false, RunRewrite},
    {"checksums", "FILE", 1, false, RunChecksums},
};

void PrintUsage(std::ostream& Err) {
    Err << "usage:\n";
    for (const TCommand& c : Commands) Err << "  " << ProgramName << ' ' << c.Name << ' ' << c.Arguments << '\n';
    Err << "  " << ProgramName << ' ' << EncodeName << ' ' << EncodeArguments << '\n';
    Err << "Encode inputs: PNG, BMP, ICO, ANI; reductions: popularity (default), median-cut, fixed-784,\n"
           "fixed-666, channel-ramps, grayscale; --loop 0 loops for ever.\n";
    Err << "N counts frames from 0. The commands that read a GIF also take --max-pixels N: frames and\n"
           "screens of more pixels are refused (default "
        << TGIFImage::MaxPixels()
        << ").\n"
           "Exit status: 0 done, 1 error, 2 usage error.\n";
}

std::int64_t PixelCount(const std::string& Text) {
    std::int64_t value = 0;
    const char* end = Text.data() + Text.size();
    auto [ptr, ec] = std::from_chars(Text.data(), end, value);
    if (Text.empty() || ec != std::errc() || ptr != end || value < 1) throw TUsageError{"not a pixel count: " + Text};
    return value;
}

TCommandArgs ParseArgs(const TCommand& Command, const std::vector<std::string>& Args, std::int64_t& MaxPixels) {
    TCommandArgs parsed;
    bool haveOutput = false, haveLimit = false;
    for (std::size_t i = 1; i < Args.size(); ++i) {
        if (Args[i] == "--max-pixels") {
            if (haveLimit) throw TUsageError{"--max-pixels given twice"};
            if (i + 1 == Args.size()) throw TUsageError{"--max-pixels needs a number"};
            MaxPixels = PixelCount(Args[++i]);
            haveLimit = true;
        } else if (Args[i] == "-o" && Command.NeedsOutput) {
            if (haveOutput) throw TUsageError{"-o given twice"};
            if (i + 1 == Args.size()) throw TUsageError{"-o needs a file name"};
            parsed.Output = Args[++i];
            haveOutput = true;
        } else {
            parsed.Positional.push_back(Args[i]);
        }
    }
    if (parsed.Positional.size() != Command.Positional)
        throw TUsageError{std::string(Command.Name) + " takes " + Command.Arguments};
    if (Command.NeedsOutput && !haveOutput) throw TUsageError{std::string(Command.Name) + " needs -o OUT.png"};
    return parsed;
}

} // namespace

int Run(const std::vector<std::string>& Args, std::ostream& Out, std::ostream& Err) {
    try {
        if (Args.empty()) throw TUsageError{"no command given"};
        if (Args[0] == "-h" || Args[0] == "--help" || Args[0] == "help") {
            PrintUsage(Out);
            return 0;
        }
        for (const TCommand& command : Commands)
            if (Args[0] == command.Name) {
                std::int64_t maxPixels = TGIFImage::MaxPixels();
                const TCommandArgs parsed = ParseArgs(command, Args, maxPixels);
                TPixelLimitScope limit(maxPixels);
                TDecodedBytesScope budget(std::min(ToolDecodedBytesLimit, TGIFImage::DecodedBytesLimit()));
                return command.Run(parsed, Out);
            }
        if (Args[0] == EncodeName) {
            EncodePictures(ParseEncodeArgs(Args));
            return 0;
        }
        throw TUsageError{"unknown command: " + Args[0]};
    } catch (const TUsageError& e) {
        Err << ProgramName << ": " << e.Message << '\n';
        PrintUsage(Err);
        return 2;
    } catch (const std::bad_alloc&) {
        Err << ProgramName << ": out of memory\n";
        return 1;
    } catch (const std::exception& e) {
        Err << ProgramName << ": " << e.what() << '\n';
        return 1;
    }
}

} // namespace kelmora::gifcli
