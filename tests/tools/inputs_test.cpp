// kelmora-gif's inputs that are not plain files (FIFOs, pipes, kernel
// pseudo-files, devices), and file names in its messages.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <mutex>
#include <thread>

#include "ExceptionText.h"
#include "GifBuilder.h"
#include "GifCliRun.h"
#include "ScratchFolder.h"
#include "ToolFixtures.h"
#include "gifcli/GifCli.h"
#include "platform/core/Exceptions.h"
#include "platform/core/Strings.h"

namespace kelmora {
namespace {

namespace fs = std::filesystem;
using gifbuilder::Bytes;

// A GIF larger than a pipe holds, so a reader must wait for the writer.
Bytes LargeGif() {
    return gifbuilder::GifBuilder()
        .Screen(400, 400)
        .GlobalTable(fixtures::Ramp(256, 3))
        .Image(gifbuilder::FrameRecipe::Pixels(400, 400, fixtures::Pattern(400, 400, 256, 5, true)))
        .Trailer()
        .Build();
}

// Writes bytes into the FIFO at path from a thread of its own. Its write end
// is open before the constructor returns (a reader end held meanwhile makes
// that possible), so a reader opening the FIFO later always finds a writer.
class TFifoWriter {
public:
    TFifoWriter(const std::string& path, Bytes bytes) {
        ::signal(SIGPIPE, SIG_IGN); // a reader that gives up must not end the tests
        FHolder = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
        const int fd = FHolder >= 0 ? ::open(path.c_str(), O_WRONLY) : -1;
        if (fd < 0) ADD_FAILURE() << "cannot open the FIFO's ends";
        FThread = std::thread([fd, bytes = std::move(bytes)] {
            if (fd < 0) return;
            std::size_t done = 0;
            while (done < bytes.size()) {
                const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
                if (n <= 0) break;
                done += std::size_t(n);
            }
            ::close(fd);
        });
    }
    // With the held end closed, a writer nobody reads fails instead of waiting.
    ~TFifoWriter() {
        if (FHolder >= 0) ::close(FHolder);
        FThread.join();
    }
    TFifoWriter(const TFifoWriter&) = delete;
    TFifoWriter& operator=(const TFifoWriter&) = delete;

private:
    int FHolder = -1;
    std::thread FThread;
};

// Runs the tool on another thread; a run still going after a long while is
// released by writing-opening the FIFO so the test fails instead of hanging.
RunResult RunReleasingFifo(const std::vector<std::string>& args, const std::string& fifo) {
    std::mutex m;
    std::condition_variable done;
    bool finished = false;
    RunResult result{};
    std::thread run([&] {
        result = RunTool(args);
        std::lock_guard<std::mutex> lock(m);
        finished = true;
        done.notify_all();
    });
    {
        std::unique_lock<std::mutex> lock(m);
        if (!done.wait_for(lock, std::chrono::seconds(20), [&] { return finished; })) {
            ADD_FAILURE() << "the tool waited on a FIFO nobody writes";
            const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) ::close(fd);
        }
    }
    run.join();
    return result;
}

class GifCliInputs : public ::testing::Test {
protected:
    GifCliInputs() : dir(ScratchFolder("kelmora-inputs")) {}
    ~GifCliInputs() override { fs::remove_all(dir); }
    std::string Path(const std::string& name) const { return (dir / name).string(); }
    std::string Fifo(const std::string& name) const {
        const std::string path = Path(name);
        if (::mkfifo(path.c_str(), 0600) != 0) ADD_FAILURE() << "mkfifo";
        return path;
    }
    fs::path dir;
};

TEST_F(GifCliInputs, StreamsAndPseudoFilesAreReadToTheirEndOrRefusedClearly) {
    const Bytes gif = LargeGif();
    const std::string regular = WriteScratchFile(dir, "plain.gif", gif);
    {
        SCOPED_TRACE("a regular file");
        const RunResult r = RunTool({"info", regular});
        EXPECT_EQ(r.Status, 0) << r.Err;
        EXPECT_NE(r.Out.find("\"size\": [400, 400]"), std::string::npos);
    }
    {
        SCOPED_TRACE("a kernel pseudo-file reports size 0 but holds text");
        const RunResult r = RunTool({"info", "/proc/self/status"});
        EXPECT_EQ(r.Status, 1) << r.Out;
        EXPECT_EQ(r.Out, "");
    }
    {
        SCOPED_TRACE("a FIFO with a writer: read to its end");
        const std::string fifo = Fifo("written.gif");
        TFifoWriter writer(fifo, gif);
        const RunResult r = RunReleasingFifo({"info", fifo}, fifo);
        EXPECT_EQ(r.Status, 0) << r.Err;
        EXPECT_NE(r.Out.find("\"size\": [400, 400]"), std::string::npos);
    }
    {
        SCOPED_TRACE("a FIFO nobody writes: refused at once");
        const std::string fifo = Fifo("silent.gif");
        const RunResult r = RunReleasingFifo({"info", fifo}, fifo);
        EXPECT_EQ(r.Status, 1);
        EXPECT_EQ(r.Err, "kelmora-gif: " + Format(strings::SInputEmpty, fifo.c_str()) + "\n");
    }
    {
        SCOPED_TRACE("rewrite from a FIFO");
        const std::string fifo = Fifo("rewrite-in.gif");
        TFifoWriter writer(fifo, gif);
        const RunResult r = RunReleasingFifo({"rewrite", fifo, Path("rewritten.gif")}, fifo);
        EXPECT_EQ(r.Status, 0) << r.Err;
        EXPECT_EQ(RunTool({"info", Path("rewritten.gif")}).Out, RunTool({"info", regular}).Out);
    }
    {
        SCOPED_TRACE("a directory");
        const RunResult r = RunTool({"info", dir.string()});
        EXPECT_EQ(r.Status, 1);
        EXPECT_EQ(r.Err, "kelmora-gif: Cannot open file " + dir.string() + "\n");
    }
}

// Devices made in the scratch folder (never the machine's own): an empty
// stream is refused, an endless one stops at the bound.
TEST_F(GifCliInputs, DevicesAreReadAsBoundedStreams) {
    const std::string null = Path("null"), zero = Path("zero");
    if (::mknod(null.c_str(), S_IFCHR | 0600, makedev(1, 3)) != 0 ||
        ::mknod(zero.c_str(), S_IFCHR | 0600, makedev(1, 5)) != 0)
        GTEST_SKIP() << "cannot make device nodes here";
    TMemoryStream into;
    EXPECT_EQ(FailureOf<EReadError>([&] { gifcli::ReadInputFile(null, into); }),
              Format(strings::SInputEmpty, null.c_str()));
    EXPECT_EQ(FailureOf<EReadError>([&] { gifcli::ReadInputFile(zero, into, 100000); }),
              "Cannot read " + zero + ": it holds more than 100000 bytes");
    const RunResult r = RunTool({"info", null});
    EXPECT_EQ(r.Status, 1);
}

// The bound holds for regular files and streams alike, at its exact size.
TEST_F(GifCliInputs, TheByteBoundIsExact) {
    const Bytes bytes(5000, 7);
    const std::string file = WriteScratchFile(dir, "five.bin", bytes);
    TMemoryStream into;
    gifcli::ReadInputFile(file, into, 5000);
    EXPECT_EQ(into.Bytes(), bytes);
    EXPECT_EQ(into.GetPosition(), 0);
    EXPECT_THROW(gifcli::ReadInputFile(file, into, 4999), EReadError);
    const std::string fifo = Fifo("five.fifo");
    {
        TFifoWriter writer(fifo, bytes);
        gifcli::ReadInputFile(fifo, into, 5000);
        EXPECT_EQ(into.Bytes(), bytes);
    }
    {
        TFifoWriter writer(fifo, bytes);
        EXPECT_THROW(gifcli::ReadInputFile(fifo, into, 4999), EReadError);
    }
}

TEST(PrintableText, ControlCharactersAndBrokenSequencesAreEscaped) {
    const struct {
        std::string In, Out;
    } cases[] = {
        {"plain name.gif", "plain name.gif"},
        {"a\x1b[2Jb", "a\\x1b[2Jb"},
        {"bell\x07 tab\t nl\n cr\r del\x7f", "bell\\x07 tab\\x09 nl\\x0a cr\\x0d del\\x7f"},
        {std::string("nul\0!", 5), "nul\\x00!"},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
        {"csi \xc2\x9b"
         "31m",
         "csi \\x9b31m"}, // C1 control as UTF-8
        {"\x9b"
         "31m",
         "\\x9b31m"}, // and as a lone byte
        {"\xc0\xaf \xed\xa0\x80 \xe2\x82", "\\xc0\\xaf \\xed\\xa0\\x80 \\xe2\\x82"},
        {"back\\slash", "back\\slash"},
    };
    for (const auto& c : cases) EXPECT_EQ(PrintableText(c.In), c.Out) << c.Out;
}

TEST_F(GifCliInputs, FileNamesInMessagesReachTheTerminalEscaped) {
    const std::string name = Path("a\x1b]0;title\x07\x1b[2Jb.gif");
    const std::string shown = Path("a\\x1b]0;title\\x07\\x1b[2Jb.gif");
    const RunResult missing = RunTool({"info", name});
    EXPECT_EQ(missing.Status, 1);
    EXPECT_EQ(missing.Err, "kelmora-gif: Cannot open file " + shown + "\n");
    const RunResult encode = RunTool({"encode", "-o", Path("out.gif"), WriteScratchFile(dir, "a\x1b[31m.png", {1})});
    EXPECT_EQ(encode.Status, 1);
    EXPECT_EQ(encode.Err.find('\x1b'), std::string::npos) << encode.Err;
    EXPECT_NE(encode.Err.find("a\\x1b[31m.png"), std::string::npos) << encode.Err;
    const RunResult usage = RunTool({"\x1b[2J"});
    EXPECT_EQ(usage.Status, 2);
    EXPECT_EQ(usage.Err.find('\x1b'), std::string::npos);
}

} // namespace
} // namespace kelmora
