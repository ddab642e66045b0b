// Every writer of kelmora-gif (frame, compose, rewrite, encode), run as a
// program, follows the one output rule: a link to a private file keeps the
// link and the mode, "-" is standard output, a device is written in place,
// and a failure says why.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>

#include "GifBuilder.h"
#include "Process.h"
#include "ScratchFolder.h"

namespace kelmora {
namespace {

namespace fs = std::filesystem;
using gifbuilder::Bytes;
using gifbuilder::FrameRecipe;
using gifbuilder::GifBuilder;

// Searching backwards from position 0 can match only at offset 0, so this is a prefix test that
// never scans the rest; bytes shorter than the signature give false.
bool StartsWith(const std::string& bytes, const std::string& signature) { return bytes.rfind(signature, 0) == 0; }
bool StartsWith(const Bytes& bytes, const std::string& signature) {
    return StartsWith(std::string(bytes.begin(), bytes.end()), signature);
}

// One row per command. Args builds the arguments without the program name, which run puts in
// front. The lambdas capture gif and png by reference, so both strings must outlive the table.
struct TWriter {
    const char* Name;
    std::function<std::vector<std::string>(const std::string& out)> Args;
    std::string Signature; // what the written file starts with
};

TEST(OutputRuleTest, EveryWriterOfTheToolFollowsTheOneRule) {
    const fs::path dir = ScratchFolder("kelmora-output-rule");
    const std::string gif = WriteScratchFile(dir, "in.gif",
                                             GifBuilder()
                                                 .Screen(2, 2, 0, 0, 1)
                                                 .GlobalTable({{0, 0, 0}, {250, 9, 9}})
                                                 .Image(FrameRecipe::Pixels(2, 2, {0, 1, 1, 0}))
                                                 .Trailer()
                                                 .Build());
    const std::string png = (dir / "in.png").string();
    // This PNG is the input of the encode row, so the test stops here if it cannot be made.
    ASSERT_EQ(testprocess::Run({KELMORA_GIF_TOOL, "frame", gif, "0", "-o", png}).Status, 0);

    const TWriter writers[] = {
        {"frame",
         [&](const std::string& out) {
             return std::vector<std::string>{"frame", gif, "0", "-o", out};
         },
         "\x89PNG"},
        {"compose",
         [&](const std::string& out) {
             return std::vector<std::string>{"compose", gif, "0", "-o", out};
         },
         "\x89PNG"},
        {"rewrite",
         [&](const std::string& out) {
             return std::vector<std::string>{"rewrite", gif, out};
         },
         "GIF8"},
        {"encode",
         [&](const std::string& out) {
             return std::vector<std::string>{"encode", "-o", out, png};
         },
         "GIF8"},
    };
    const Bytes old = {'o', 'l', 'd'};
    for (const TWriter& w : writers) {
        SCOPED_TRACE(w.Name);
        // Each writer gets its own folder, so the fixed names below do not clash between rows and
        // the final scan sees only this writer's files.
        const fs::path here = dir / w.Name;
        fs::create_directory(here);
        auto run = [&](const std::string& out) {
            std::vector<std::string> argv = {KELMORA_GIF_TOOL};
            for (const std::string& a : w.Args(out)) argv.push_back(a);
            return testprocess::Run(argv);
        };

        // A link to a private file with a second name.
        const std::string secret = WriteScratchFile(here, "secret", old);
        ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
        fs::create_hard_link(secret, here / "second-name");
        // The target is relative and resolves in the link's own folder, so it names the secret
        // file beside it.
        fs::create_symlink("secret", here / "link");
        testprocess::Result r = run((here / "link").string());
        EXPECT_EQ(r.Status, 0) << r.Err;
        EXPECT_TRUE(fs::is_symlink(here / "link"));
        EXPECT_TRUE(StartsWith(FileBytes(secret), w.Signature));
        struct stat st {};
        ::stat(secret.c_str(), &st);
        // The mask drops the file type bits and keeps the permission bits with setuid, setgid and
        // sticky.
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        // Both names began as one inode. New bytes under "secret" with old ones here show that the
        // writer put a new file in place; truncating and writing the old one would change both
        // names.
        EXPECT_EQ(FileBytes((here / "second-name").string()), old);

        r = run("-");
        EXPECT_EQ(r.Status, 0) << r.Err;
        EXPECT_TRUE(StartsWith(r.Out, w.Signature));
        // Standard output carries the file itself, and a successful run leaves standard error
        // empty.
        EXPECT_EQ(r.Err, "");

        r = run(here.string());
        EXPECT_EQ(r.Status, 1);
        EXPECT_EQ(r.Err, "kelmora-gif: Cannot write " + here.string() + ": Is a directory\n");

        // Nodes made here, never the machine's own devices.
        const std::string null = (here / "null").string(), full = (here / "full").string();
        // When either node cannot be made, the device checks are left out with the reason printed,
        // and the test goes on.
        if (!MakeCharDevice(null, 1, 3) || !MakeCharDevice(full, 1, 7)) {
            std::cout << "[ SKIPPED  ] device nodes: " << std::strerror(errno) << '\n';
        } else {
            r = run(null);
            EXPECT_EQ(r.Status, 0) << r.Err;
            // Replacing the path, as is done for the private file, would leave a regular file
            // here.
            EXPECT_TRUE(fs::is_character_file(null));
            // This device can be opened but refuses the data, so the failure shows up only on
            // writing and must still reach the exit status and the message.
            r = run(full);
            EXPECT_EQ(r.Status, 1);
            EXPECT_EQ(r.Err, "kelmora-gif: Cannot write " + full + ": No space left on device\n");
            EXPECT_TRUE(fs::is_character_file(full));
        }
        // Runs after the successes and the failures alike, so a temporary file left by any of them
        // in this folder is found.
        for (const auto& entry : fs::directory_iterator(here))
            EXPECT_NE(entry.path().filename().string().rfind(".kelmora-", 0), 0u) << "a temporary file stayed";
    }
    fs::remove_all(dir);
}

} // namespace
} // namespace kelmora
