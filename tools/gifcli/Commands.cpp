// The subcommand table of kelmora-gif, its argument parsing and exit statuses.
#include <unistd.h>
#include <algorithm>
#include <charconv>
#include <iostream>
#include <new>
#include <ostream>

#include "gifcli/ComposeCommand.h"
#include "gifcli/FrameRows.h"
#include "gifcli/GifCli.h"
#include "platform/core/Exceptions.h"
#include "platform/core/Strings.h"

namespace kelmora::gifcli {

namespace {

// Turns an argument list into one run of a subcommand and an exit status. Run looks the first
// argument up in the Commands table, ParseArgs sorts the rest into a TCommandArgs according to
// that row's flags, and the row's function does the work through the library calls. encode stands
// outside the table: ParseEncodeArgs builds a TEncodeOptions for EncodePictures instead. Parsers
// report bad arguments by throwing TUsageError, and Run turns that and the library's exceptions
// into a message and a status. The pixel and decode limits are process-wide settings, so Run
// changes them under a TGIFLimitsScope.
constexpr const char* ProgramName = "kelmora-gif";

// Derives from nothing, so the std::exception and Exception clauses in Run cannot take it: it
// reaches its own clause, which adds the usage text and returns 2 rather than 1.
struct TUsageError {
    std::string Message;
};

// What a subcommand receives: its positional arguments, the -o value and
// the loop count asked for.
struct TCommandArgs {
    // ParseArgs has matched the count against the table row before a command runs, which is why
    // the Run functions index this without a check.
    std::vector<std::string> Positional;
    std::string Output;
    TRewriteOptions Rewrite;
};

// Each command passes once over the frames it draws (checksums steps the
// playback composer from one frame to the next), so a bitmap kept for a
// later drawing is seldom drawn again: a small decode budget keeps the peak
// near the composed picture instead of that plus the library's 256 MiB.
constexpr std::int64_t ToolDecodedBytesLimit = std::int64_t(64) << 20;

using TCommandRun = int (*)(const TCommandArgs& args, std::ostream& out);

// One line per subcommand; a new one is a function and a row here.
struct TCommand {
    const char* Name;
    const char* Arguments; // for the usage text
    // The exact number required, neither a minimum nor a maximum. It must agree with the indices
    // the Run function uses.
    std::size_t Positional;
    bool NeedsOutput; // takes -o OUT
    TCommandRun Run;
    // Also admits --optimize, --colors and --dither in ParseArgs. Rows that leave it out get
    // false.
    bool TakesLoop = false; // takes --loop N or --no-loop
};

// The whole text must be consumed: "3x" stops before the end and is refused, and so is a number
// too large for int. "-1" does parse; the range is left to the frame lookup, which knows how many
// frames there are.
int FrameNumber(const std::string& text) {
    int value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end) throw TUsageError{"not a frame number: " + text};
    return value;
}

int RunInfo(const TCommandArgs& args, std::ostream& out) {
    TGIFImage image;
    LoadGIF(args.Positional[0], image);
    out << InfoJson(image);
    return 0;
}

// Frame n of a loaded image; an image without frames says so.
TGIFFrame& FrameOf(TGIFImage& image, int n) {
    // Checked first so that an empty image gets this message rather than an index error. The
    // reference points into image, which must outlive its use.
    if (image.FrameCount() == 0) throw EInvalidGraphicOperation(strings::SGIFNoFrames);
    return *image.FrameAt(n);
}

int RunIndices(const TCommandArgs& args, std::ostream& out) {
    // Parsed before the file is loaded, so a malformed N is a usage error (status 2) even when the
    // file cannot be read.
    const int n = FrameNumber(args.Positional[1]);
    TGIFImage image;
    LoadGIF(args.Positional[0], image);
    // The output is raw bytes, width per row, with no header or separator between rows.
    ForEachIndexRow(FrameOf(image, n),
                    [&](const std::uint8_t* row, int width) { out.write(reinterpret_cast<const char*>(row), width); });
    return 0;
}

int RunFrame(const TCommandArgs& args, std::ostream&) {
    const int n = FrameNumber(args.Positional[1]);
    TGIFImage image;
    LoadGIF(args.Positional[0], image);
    WriteFramePNG(FrameOf(image, n), args.Output);
    return 0;
}

int RunComposeCommand(const TCommandArgs& args, std::ostream&) {
    return RunCompose(args.Positional[0], FrameNumber(args.Positional[1]), args.Output);
}

int RunRewrite(const TCommandArgs& args, std::ostream&) {
    // The output name is the second positional argument here, not -o, so the table row has
    // NeedsOutput false.
    RewriteGIF(args.Positional[0], args.Positional[1], args.Rewrite);
    return 0;
}

int RunChecksums(const TCommandArgs& args, std::ostream& out) {
    out << FrameChecksums(args.Positional[0]);
    return 0;
}

// encode takes options with values and one or more inputs, so it has a
// parser of its own.
constexpr const char* EncodeName = "encode";
constexpr const char* EncodeArguments =
    "-o OUT.gif [--delay MS] [--reduction NAME] [--loop N] [--max-pixels N] "
    "[--no-optimize] IN...";

// Parsing into an unsigned type refuses a minus sign. The max bound is what lets callers narrow
// the result: with 0xFFFF, "65535" passes and "65536" throws, so the cast to 16 bits loses
// nothing.
std::uint32_t Number(const std::string& option, const std::string& text, std::uint32_t max) {
    std::uint32_t value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end || value > max)
        throw TUsageError{option + " takes a number from 0 to " + std::to_string(max) + ": " + text};
    return value;
}

// Zero and negative counts are refused; above that the only bound is the 64-bit range, since
// from_chars reports an overflow through ec.
std::int64_t PixelCount(const std::string& text) {
    std::int64_t value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end || value < 1) throw TUsageError{"not a pixel count: " + text};
    return value;
}

// Used by both parsers, for encode and for rewrite, so the message can name the option itself.
int ColorCount(const std::string& value) {
    std::uint32_t n = 0;
    const char* end = value.data() + value.size();
    auto [ptr, ec] = std::from_chars(value.data(), end, n);
    if (value.empty() || ec != std::errc() || ptr != end || n < 2 || n > 256)
        throw TUsageError{"--colors takes a number from 2 to 256: " + value};
    return int(n);
}

TDither DitherByName(const std::string& value) {
    if (value == "none") return TDither::None;
    if (value == "floyd-steinberg") return TDither::FloydSteinberg;
    if (value == "ordered") return TDither::Ordered;
    throw TUsageError{"unknown dither: " + value + " (none, floyd-steinberg, ordered)"};
}

// Progress goes to a terminal only: the tool's own standard error when it is one.
std::function<void(const char*, std::size_t, std::size_t)> ShowsProgress(std::ostream& err) {
    // An empty function means no progress, and callers test for that before calling. A stream
    // cannot say which descriptor it writes to, hence the comparison by address: a string stream
    // passed as err gets no progress even when the tool runs in a terminal.
    if (&err != &std::cerr || !isatty(STDERR_FILENO)) return nullptr;
    // Holds err by reference, so the options carrying this function must not outlive the stream.
    return [&err](const char* stage, std::size_t done, std::size_t total) {
        // The carriage return goes back to the start of the line and the escape sequence clears
        // its tail, so a shorter text leaves nothing of a longer one behind.
        err << "\r" << ProgramName << ": " << stage << ' ' << done << " / " << total << "\x1b[K" << std::flush;
    };
}

TEncodeOptions ParseEncodeArgs(const std::vector<std::string>& args,
                               std::function<void(const char*, std::size_t, std::size_t)> progress) {
    TEncodeOptions options;
    options.Progress = std::move(progress);
    bool haveOutput = false, haveReduction = false, haveLimit = false;
    bool haveColors = false, havePalette = false, haveDither = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        // A new option with a value has to be named here as well as in the chain below; otherwise
        // it is refused as unknown, or falls into the last branch, which takes it for --loop.
        const bool takesValue = a == "-o" || a == "--delay" || a == "--reduction" || a == "--loop" ||
                                a == "--max-pixels" || a == "--colors" || a == "--palette" || a == "--dither";
        if (a == "--quiet") {
            options.Progress = nullptr;
            continue;
        }
        if (a == "--no-min-delay") {
            options.MinDelay = false;
            continue;
        }
        if (a == "--optimize" || a == "--no-optimize") {
            // Repeating these is allowed, and the last one wins.
            options.Optimize = a == "--optimize";
            continue;
        }
        if (!takesValue) {
            // A lone "-" is not an option and goes on to the inputs.
            if (a.size() > 1 && a[0] == '-') throw TUsageError{"unknown option: " + a};
            options.Inputs.push_back(a);
            continue;
        }
        if (i + 1 == args.size()) throw TUsageError{a + " needs a value"};
        // Taken whatever it looks like, so "-o -" sets the output to "-" and a value starting with
        // a dash is not read as an option.
        const std::string& value = args[++i];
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
        } else if (a == "--colors") {
            if (haveColors) throw TUsageError{"--colors given twice"};
            options.Colors = ColorCount(value);
            haveColors = true;
        } else if (a == "--palette") {
            if (havePalette) throw TUsageError{"--palette given twice"};
            if (value == "global")
                options.Palette = TPaletteKind::Global;
            else if (value == "per-frame")
                options.Palette = TPaletteKind::PerFrame;
            else if (value == "auto")
                options.Palette = TPaletteKind::Auto;
            else
                throw TUsageError{"unknown palette: " + value + " (global, per-frame, auto)"};
            havePalette = true;
        } else if (a == "--dither") {
            if (haveDither) throw TUsageError{"--dither given twice"};
            options.Dither = DitherByName(value);
            haveDither = true;
        } else if (a == "--max-pixels") {
            if (haveLimit) throw TUsageError{"--max-pixels given twice"};
            options.MaxPixels = PixelCount(value);
            haveLimit = true;
        } else {
            // Tests whether a count is present, not its value, so "--loop 0 --loop 3" is refused
            // as well.
            if (options.Loop) throw TUsageError{"--loop given twice"};
            options.Loop = std::uint16_t(Number(a, value, 0xFFFF));
        }
    }
    if (!haveOutput) throw TUsageError{"encode needs -o OUT.gif"};
    if (options.Inputs.empty()) throw TUsageError{"encode needs at least one input"};
    // The six reductions make a table per frame by themselves.
    if (haveReduction && (haveColors || havePalette || haveDither))
        throw TUsageError{"--reduction takes no --colors, --palette or --dither"};
    // Chooses the path in EncodeToStream: frames added to an image and reduced by the named
    // method, or pictures collected and reduced together by ReducedScreens.
    options.ReductionGiven = haveReduction;
    return options;
}

// PrintUsage lists the rows in this order, and Run compares names exactly.
const TCommand Commands[] = {
    {"info", "FILE", 1, false, RunInfo},
    {"indices", "FILE N", 2, false, RunIndices},
    {"frame", "FILE N -o OUT.png", 2, true, RunFrame},
    {"compose", "FILE N -o OUT.png", 2, true, RunComposeCommand},
    {"rewrite", "IN.gif OUT.gif [--loop N | --no-loop] [--optimize [--colors N] [--dither NAME]]", 2, false, RunRewrite,
     true},
    {"checksums", "FILE", 1, false, RunChecksums},
};

void PrintUsage(std::ostream& err) {
    err << "usage:\n";
    for (const TCommand& c : Commands) err << "  " << ProgramName << ' ' << c.Name << ' ' << c.Arguments << '\n';
    err << "  " << ProgramName << ' ' << EncodeName << ' ' << EncodeArguments << '\n';
    err << "Encode inputs: PNG, BMP, ICO, ANI, GIF; reductions: popularity, median-cut, fixed-784,\n"
           "fixed-666, channel-ramps, grayscale; --loop 0 loops for ever; rewrite --no-loop drops the loop count.\n";
    // The default is read when the text is printed. After a usage error the limits scope in Run
    // has already ended, so a --max-pixels value from the failed command is not shown as the
    // default.
    err << "N counts frames from 0. The commands that read a GIF, and encode, also take --max-pixels N:\n"
           "frames, screens and pictures (an animated cursor's frames or steps together) of more\n"
           "pixels are refused (default "
        << TGIFImage::MaxPixels()
        << ").\n"
           "OUT can be - for standard output; a file there is replaced only once the new one is complete.\n"
           "Exit status: 0 done, 1 error, 2 usage error.\n";
}

// maxPixels comes in holding the current limit and is written only when --max-pixels is given.
TCommandArgs ParseArgs(const TCommand& command, const std::vector<std::string>& args, std::int64_t& maxPixels) {
    TCommandArgs parsed;
    bool haveOutput = false, haveLimit = false, haveColors = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--max-pixels") {
            if (haveLimit) throw TUsageError{"--max-pixels given twice"};
            if (i + 1 == args.size()) throw TUsageError{"--max-pixels needs a number"};
            maxPixels = PixelCount(args[++i]);
            haveLimit = true;
        } else if ((args[i] == "--loop" || args[i] == "--no-loop") && command.TakesLoop) {
            // Serves as the duplicate check for both spellings, so "--loop 2 --no-loop" is refused
            // too.
            if (parsed.Rewrite.ChangeLoop) throw TUsageError{"--loop or --no-loop given twice"};
            parsed.Rewrite.ChangeLoop = true;
            if (args[i] == "--loop") {
                if (i + 1 == args.size()) throw TUsageError{"--loop needs a value"};
                parsed.Rewrite.Loop = std::uint16_t(Number(args[i], args[i + 1], 0xFFFF));
                // Advanced only after the call above, which needs args[i] as the option's name for
                // its message.
                ++i;
            }
        } else if (args[i] == "--optimize" && command.TakesLoop) {
            parsed.Rewrite.Optimize = true;
        } else if ((args[i] == "--colors" || args[i] == "--dither") && command.TakesLoop) {
            if (i + 1 == args.size()) throw TUsageError{args[i] + " needs a value"};
            if (args[i] == "--colors")
                parsed.Rewrite.Colors = ColorCount(args[i + 1]);
            else
                parsed.Rewrite.Dither = DitherByName(args[i + 1]);
            // Set for --dither too. The check against --optimize waits until after the loop, so
            // the options may come in either order.
            haveColors = true;
            ++i;
        } else if (args[i] == "-o" && command.NeedsOutput) {
            if (haveOutput) throw TUsageError{"-o given twice"};
            if (i + 1 == args.size()) throw TUsageError{"-o needs a file name"};
            parsed.Output = args[++i];
            haveOutput = true;
        } else {
            // Options this command does not take land here too and are caught by the count: "info
            // --loop a.gif" has two positionals where one is wanted, and fails with "info takes
            // FILE".
            parsed.Positional.push_back(args[i]);
        }
    }
    if (parsed.Positional.size() != command.Positional)
        throw TUsageError{std::string(command.Name) + " takes " + command.Arguments};
    if (command.NeedsOutput && !haveOutput) throw TUsageError{std::string(command.Name) + " needs -o OUT.png"};
    if (haveColors && !parsed.Rewrite.Optimize) throw TUsageError{"--colors and --dither go with --optimize"};
    return parsed;
}

} // namespace

// args starts with the subcommand, not the program's name.
int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    try {
        if (args.empty()) throw TUsageError{"no command given"};
        if (args[0] == "-h" || args[0] == "--help" || args[0] == "help") {
            PrintUsage(out);
            return 0;
        }
        for (const TCommand& command : Commands)
            if (args[0] == command.Name) {
                std::int64_t maxPixels = TGIFImage::MaxPixels();
                // Parsed before the scope opens, so a usage error found here leaves the limits
                // untouched.
                const TCommandArgs parsed = ParseArgs(command, args, maxPixels);
                // --max-pixels N and the tool's budget hold for this one run.
                const TGIFLimitsScope limits;
                TGIFImage::SetMaxPixels(maxPixels);
                // Only ever lowers the budget: a limit of 256 MiB becomes 64 MiB, while one of 32
                // MiB stays as it is.
                TGIFImage::SetDecodedBytesLimit(std::min(ToolDecodedBytesLimit, TGIFImage::DecodedBytesLimit()));
                return command.Run(parsed, out);
            }
        // encode sets no limits here; its pixel limit travels in the options and is applied input
        // by input.
        if (args[0] == EncodeName) {
            TEncodeOptions options = ParseEncodeArgs(args, ShowsProgress(err));
            EncodePictures(options);
            // Wipes the last progress line, which ended without a newline. With --quiet or no
            // terminal the function is empty and nothing is written.
            if (options.Progress) err << "\r\x1b[K" << std::flush;
            return 0;
        }
        throw TUsageError{"unknown command: " + args[0]};
    } catch (const TUsageError& e) {
        err << ProgramName << ": " << PrintableText(e.Message) << '\n';
        PrintUsage(err);
        return 2;
    } catch (const std::bad_alloc&) {
        // This clause must stand before the std::exception one, which would match bad_alloc as
        // well. The text is fixed, so no message string has to be built when memory has run out.
        err << ProgramName << ": out of memory\n";
        return 1;
    } catch (const Exception& e) {
        // As encode reports an input it cannot read: the file, then the library's message.
        err << ProgramName << ": ";
        if (!e.FileName().empty()) err << PrintableText(e.FileName()) << ": ";
        err << PrintableText(e.Message()) << '\n';
        return 1;
    } catch (const std::exception& e) {
        // Messages name files: their control characters must not reach the terminal.
        err << ProgramName << ": " << PrintableText(e.what()) << '\n';
        return 1;
    }
}

} // namespace kelmora::gifcli
