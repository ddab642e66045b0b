// The subcommand table of kelmora-gif, its argument parsing and exit statuses.
#include <charconv>
#include <new>
#include <ostream>

#include "gifcli/ComposeCommand.h"
#include "gifcli/FrameRows.h"
#include "gifcli/GifCli.h"
#include "platform/graphics/Exceptions.h"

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

int RunIndices(const TCommandArgs& Args, std::ostream& Out) {
    const int n = FrameNumber(Args.Positional[1]);
    TGIFImage image;
    LoadGIF(Args.Positional[0], image);
    ForEachIndexRow(*image.FrameAt(n), [&](const std::uint8_t* Row, int Width) {
        Out.write(reinterpret_cast<const char*>(Row), Width);
    });
    return 0;
}

int RunFrame(const TCommandArgs& Args, std::ostream&) {
    const int n = FrameNumber(Args.Positional[1]);
    TGIFImage image;
    LoadGIF(Args.Positional[0], image);
    WriteFramePNG(*image.FrameAt(n), Args.Output);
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
    Err << "N counts frames from 0. Exit status: 0 done, 1 error, 2 usage error.\n";
}

TCommandArgs ParseArgs(const TCommand& Command, const std::vector<std::string>& Args) {
    TCommandArgs parsed;
    bool haveOutput = false;
    for (std::size_t i = 1; i < Args.size(); ++i) {
        if (Args[i] == "-o" && Command.NeedsOutput) {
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
            if (Args[0] == command.Name) return command.Run(ParseArgs(command, Args), Out);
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
