// The kelmora-gif library in-process: JSON escaping, the info document, the
// subcommands' output and exit statuses, and robustness on damaged files.
#include <gtest/gtest.h>
#include <png.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <zlib.h>

#include "AnimatorTestSupport.h"
#include "GifBuilder.h"
#include "GifCliRun.h"
#include "MiniJson.h"
#include "gifcli/ComposeCommand.h"
#include "gifcli/GifCli.h"

namespace kelmora {
namespace {

namespace fs = std::filesystem;
using gifbuilder::Bytes;
using gifbuilder::FrameRecipe;
using gifbuilder::GifBuilder;
using gifbuilder::Rgb;

// Puts the bytes in the scratch directory, creating it when it is absent, and returns the path to
// hand to the tool or the library. An existing file of that name is replaced, which the loops
// below rely on when they reuse one name for case after case.
std::string WriteScratch(const std::string& name, const Bytes& data) {
    fs::create_directories(KELMORA_SCRATCH_DIR);
    const std::string path = (fs::path(KELMORA_SCRATCH_DIR) / name).string();
    // The stream is a temporary, so it is flushed and closed at the end of this statement. The
    // file is therefore complete before a caller opens the returned path.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    return path;
}

TEST(GifCliJsonTest, StringsAreEscapedAndBytesThatAreNotUtf8BecomeU00XX) {
    // In is a std::string so that the control character case can carry a NUL: it is built with an
    // explicit length of 4, where a plain literal would end at the first byte. Malformed UTF-8 is
    // escaped byte by byte, so the two bytes C0 AF become two escapes, while well-formed sequences
    // pass through unchanged.
    const struct {
        std::string In, Out;
    } cases[] = {
        {"plain text", "\"plain text\""},
        {"", "\"\""},
        {"q\"b\\s/", "\"q\\\"b\\\\s/\""},
        {"a\nb\rc\td", "\"a\\nb\\rc\\td\""},
        {std::string("\x00\x01\x1f\x7f", 4), "\"\\u0000\\u0001\\u001f\\u007f\""},
        {"\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "\"\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""}, // é € emoji
        {"\x80", "\"\\u0080\""},                                  // lone continuation byte
        {"\xc0\xaf", "\"\\u00c0\\u00af\""},                       // overlong '/'
        {"\xe2\x82", "\"\\u00e2\\u0082\""},                       // cut short
        {"\xed\xa0\x80", "\"\\u00ed\\u00a0\\u0080\""},            // surrogate
        {"\xf4\x90\x80\x80", "\"\\u00f4\\u0090\\u0080\\u0080\""}, // above U+10FFFF
        {"\xffok\xc3", "\"\\u00ffok\\u00c3\""},
    };
    // The expected text is printed on failure because it is plain ASCII for the damaged inputs,
    // where the raw bytes would be hard to read.
    for (const auto& c : cases) EXPECT_EQ(gifcli::JsonString(c.In), c.Out) << c.Out;
    // No colour is the bare JSON word null, not a quoted string, so a reader can tell it from a
    // colour.
    EXPECT_EQ(gifcli::JsonColor(clNone), "null");
    // Digits come out in red, green, blue order, in upper case and padded to two places, as 0x0F
    // shows.
    EXPECT_EQ(gifcli::JsonColor(TripleToColor(0x12, 0xAB, 0x0F)), "\"#12AB0F\"");
}

TEST(GifCliInfoTest, DescribesScreenColoursCommentAndEveryFrame) {
    // Four entries need 2 bits, the depth expected of the second frame. Entry 1 is red, and the
    // background index of 1 given to Screen has to be looked up here to yield #FF0000.
    const std::vector<Rgb> global = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {1, 2, 3}};
    // Eight entries need 3 bits, the depth expected of the first frame. Entry 3 differs from entry
    // 3 of the global table, so the transparent colour shows which table was used: #060606 here,
    // #010203 from the global one.
    const std::vector<Rgb> local = {{9, 9, 9}, {8, 8, 8}, {7, 7, 7}, {6, 6, 6},
                                    {5, 5, 5}, {4, 4, 4}, {3, 3, 3}, {2, 2, 2}};
    const Bytes small = {0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3};
    // Encoded separately so that its size is known and can be compared with encoded_bytes further
    // down.
    const Bytes code = gifbuilder::EncodeIndices(4, 3, small, 3, true);
    // These strings need escaping: a quote, a backslash, a newline, a control byte, and a stray
    // 0xFF in front of a valid two-byte character. They must survive writing as JSON and parsing
    // back.
    const std::vector<std::string> comment = {"line one", "q\"\\\n", "\x01\xff\xc3\xa9"};
    // Block order decides ownership. The comment and graphic control ahead of the first image
    // belong to that frame, while the comment after the last image belongs to the file. In the
    // packed byte 0x09, bit 0 turns transparency on and bits 2 to 4 hold disposal 2; the delay of
    // 25 hundredths of a second is reported as 250 ms.
    const Bytes gif = GifBuilder()
                          .Screen(20, 10, 1, 49, 5)
                          .GlobalTable(global)
                          .Application("XMP DataXMP", {"<x/>"})
                          .Comment({"with the frame"})
                          .GraphicControl(0x09, 25, 3)
                          .Image(FrameRecipe::Raw(4, 3, code).At(2, 1).Local(local).Interlace())
                          .Loop(0)
                          .Application("ICCRGBG1012", {"icc"})
                          .Image(FrameRecipe::Pixels(20, 10, Bytes(200, 1)))
                          .Comment(comment)
                          .Trailer()
                          .Build();
    TGIFImage image;
    gifcli::LoadGIF(WriteScratch("info.gif", gif), image);
    const minijson::Value info = minijson::Parse(gifcli::InfoJson(image));

    // The version is a number, not the signature text; the GIF87a file in the next test gives 1.
    EXPECT_EQ(info["version"].Int(), 2);
    EXPECT_EQ(info["screen"]["width"].Int(), 20);
    EXPECT_EQ(info["screen"]["height"].Int(), 10);
    EXPECT_EQ(info["background"].Str(), "#FF0000");
    EXPECT_EQ(info["global_colors"].Int(), 4);
    EXPECT_EQ(info["aspect_ratio"].Int(), 49);
    EXPECT_EQ(info["color_resolution"].Int(), 5);
    // Only the comment after the last image counts here; "with the frame" must not be among these
    // strings. The size is asserted first because the loop below indexes by it.
    ASSERT_EQ(info["comment"].Arr().size(), comment.size());
    for (std::size_t i = 0; i < comment.size(); ++i) EXPECT_EQ(info["comment"][i].Str(), comment[i]);
    // A stored count of 0, which means repeat forever, has to stay distinct from null, which
    // stands for a file with no loop block.
    EXPECT_EQ(info["loop_count"].Int(), 0);
    // Application blocks are gathered from the whole file in file order, whether they come before
    // or after a frame. The loop block is reported through loop_count and is left out of this
    // list.
    EXPECT_EQ(info["applications"], minijson::Parse(R"(["XMP DataXMP", "ICCRGBG1012"])"));

    // Fatal on a mismatch, since the checks below index both frames.
    ASSERT_EQ(info["frames"].Arr().size(), 2u);
    const minijson::Value& f0 = info["frames"][0];
    EXPECT_EQ(f0["origin"], minijson::Parse("[2, 1]"));
    EXPECT_EQ(f0["size"], minijson::Parse("[4, 3]"));
    EXPECT_TRUE(f0["interlaced"].Bool());
    EXPECT_TRUE(f0["local_color_table"].Bool());
    EXPECT_EQ(f0["bit_depth"].Int(), 3);
    EXPECT_EQ(f0["delay_ms"].Int(), 250);
    EXPECT_EQ(f0["disposal"].Int(), 2);
    // Index 3 from the graphic control, resolved through the frame's own table.
    EXPECT_EQ(f0["transparent"].Str(), "#060606");
    // Named in file order: the comment precedes the graphic control. The application block that
    // also precedes this image is not listed.
    EXPECT_EQ(f0["extensions"], minijson::Parse(R"(["comment", "graphic_control"])"));
    // Counts the bytes as stored in the file, not the 12 pixels they decode to.
    EXPECT_EQ(f0["encoded_bytes"].Int(), std::int64_t(code.size()));

    // The loop block and the others are the image's; no graphic control: no
    // delay, no transparency.
    const minijson::Value& f1 = info["frames"][1];
    EXPECT_FALSE(f1["interlaced"].Bool());
    EXPECT_FALSE(f1["local_color_table"].Bool());
    // With no local table the depth follows from the four global colours.
    EXPECT_EQ(f1["bit_depth"].Int(), 2);
    EXPECT_EQ(f1["delay_ms"].Int(), 0);
    EXPECT_TRUE(f1["transparent"].IsNull());
    EXPECT_TRUE(f1["extensions"].Arr().empty());

    // info decodes nothing.
    EXPECT_EQ(image.FrameAt(0)->FrameBitmap(), nullptr);
}

TEST(GifCliInfoTest, ImageWithoutFramesOrGlobalTable) {
    TGIFImage image;
    // Loading must accept a file that goes straight from the screen descriptor to the trailer,
    // with neither a colour table nor an image.
    gifcli::LoadGIF(WriteScratch("empty.gif", GifBuilder().Signature("GIF87a").Screen(3, 4).Trailer().Build()), image);
    const minijson::Value info = minijson::Parse(gifcli::InfoJson(image));
    EXPECT_EQ(info["version"].Int(), 1);
    // With no global table there is nothing to look the background index up in, so the value is
    // null, whereas the colour count is a plain 0 and the lists are empty but present.
    EXPECT_TRUE(info["background"].IsNull());
    EXPECT_EQ(info["global_colors"].Int(), 0);
    EXPECT_TRUE(info["comment"].Arr().empty());
    EXPECT_TRUE(info["loop_count"].IsNull());
    EXPECT_TRUE(info["applications"].Arr().empty());
    EXPECT_TRUE(info["frames"].Arr().empty());
}

// Indices back as written and the PNG's pixels through the colour table, for
// each bitmap layout (1, 4 and 8 bits per pixel), with and without interlace.
TEST(GifCliOutputTest, IndicesAndPngMatchThePixelsAtEveryBitDepth) {
    // Depths 2 and 5 have no bitmap layout of their own, so they also exercise indices held in a
    // wider one.
    for (int bits : {1, 2, 4, 5, 8}) {
        for (bool interlaced : {false, true}) {
            SCOPED_TRACE("bits " + std::to_string(bits) + (interlaced ? " interlaced" : ""));
            // A width of 13 leaves the last byte of a row partly filled at 1 and at 4 bits per
            // pixel: 13 bits is one byte and 5 bits, 13 half bytes is six and a half bytes. Eleven
            // rows give each of the four interlace passes at least one row.
            const int w = 13, h = 11, colors = 1 << bits;
            std::vector<Rgb> table;
            // Red equals the index, so no two entries share a colour even though blue wraps: entry
            // 37 has 259 - 256 = 3. A wrong index therefore shows up as a wrong pixel.
            for (int i = 0; i < colors; ++i)
                table.push_back({std::uint8_t(i), std::uint8_t(255 - i), std::uint8_t(i * 7)});
            Bytes pixels;
            // The factor 31 is odd and the table size a power of two, so neighbouring pixels in a
            // row never share an index, and a shift by one column is noticed.
            for (int i = 0; i < w * h; ++i) pixels.push_back(std::uint8_t((i * 31 + i / w) % colors));
            const std::string gif =
                WriteScratch("depth.gif", GifBuilder()
                                              .Screen(w, h)
                                              .GlobalTable(table)
                                              .Image(FrameRecipe::Pixels(w, h, pixels).Interlace(interlaced))
                                              .Trailer()
                                              .Build());

            const RunResult indices = RunTool({"indices", gif, "0"});
            ASSERT_EQ(indices.Status, 0) << indices.Err;
            // The output is one raw byte per pixel with no header or row padding, and it has the
            // same row order whether or not the file was interlaced.
            EXPECT_EQ(indices.Out, std::string(pixels.begin(), pixels.end()));

            const std::string png = (fs::path(KELMORA_SCRATCH_DIR) / "depth.png").string();
            // Removes the picture of the previous pass; otherwise a run that wrote nothing could
            // be checked against a stale file.
            fs::remove(png);
            const RunResult frame = RunTool({"frame", gif, "0", "-o", png});
            ASSERT_EQ(frame.Status, 0) << frame.Err;
            // The simplified libpng reader wants the structure zeroed and its version set before
            // the first call.
            png_image image{};
            image.version = PNG_IMAGE_VERSION;
            ASSERT_TRUE(png_image_begin_read_from_file(&image, png.c_str())) << image.message;
            // The format is chosen between the two read calls: the first fills in width and
            // height, and both PNG_IMAGE_SIZE and the conversion in the second depend on it. Here
            // the buffer is 13 * 11 * 3 = 429 bytes.
            image.format = PNG_FORMAT_RGB;
            ASSERT_EQ(int(image.width), w);
            ASSERT_EQ(int(image.height), h);
            std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(image));
            // A row stride of 0 means tightly packed rows, which is why pixel i starts at byte 3 *
            // i below.
            ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) << image.message;
            for (int i = 0; i < w * h; ++i) {
                const Rgb& c = table[pixels[std::size_t(i)]];
                ASSERT_EQ(rgb[std::size_t(i) * 3], c.R) << i;
                ASSERT_EQ(rgb[std::size_t(i) * 3 + 1], c.G) << i;
                ASSERT_EQ(rgb[std::size_t(i) * 3 + 2], c.B) << i;
            }
        }
    }
}

TEST(GifCliRunTest, ExitStatusesAndMessages) {
    const Bytes good = GifBuilder()
                           .Screen(2, 2)
                           .GlobalTable({{0, 0, 0}, {9, 9, 9}})
                           .Image(FrameRecipe::Pixels(2, 2, {0, 1, 1, 0}))
                           .Trailer()
                           .Build();
    const std::string file = WriteScratch("run.gif", good);
    Bytes trailing = good;
    trailing.back() = 0x41; // where the trailer should be
    const std::string corrupt = WriteScratch("corrupt.gif", trailing);
    // Longer than the six signature bytes, so it is turned down for what it says and not for being
    // short.
    const std::string text = WriteScratch("text.gif", Bytes{'h', 'e', 'l', 'l', 'o', '!', '!'});
    // Never created. It also serves as a directory that does not exist in the case that cannot
    // write its output.
    const std::string missing = (fs::path(KELMORA_SCRATCH_DIR) / "missing.gif").string();
    // No case that names this path may succeed, because the check after the loop wants the file to
    // be absent.
    const std::string png = (fs::path(KELMORA_SCRATCH_DIR) / "run.png").string();
    // Valid as a file, so info accepts it; only the commands that need a frame fail on it.
    const std::string noFrames = WriteScratch("empty.gif", GifBuilder().Screen(3, 3).Trailer().Build());
    // A few data bytes claim 65535 * 65535 = 4294836225 pixels, about sixteen times the default
    // limit. The refusal has to come from the stated size alone.
    const std::string bomb = WriteScratch("bomb.gif", GifBuilder()
                                                          .GlobalTable({{0, 0, 0}, {1, 1, 1}})
                                                          .Image(FrameRecipe::Raw(65535, 65535, {2, 2, 0x44, 0x01, 0}))
                                                          .Trailer()
                                                          .Build());
    // Malformed arguments give 2, and well-formed ones that cannot be carried out give 1. So "one"
    // and a number too large to hold are usage errors, while 1 and -1 are read as numbers and fail
    // as indices. The pixel limit is inclusive: a 2 x 2 frame is refused at 3 and accepted at 4.
    // The indices command measures the frame, compose the screen.
    const struct {
        std::vector<std::string> Args;
        int Status;
        std::string Err; // expected in stderr
    } cases[] = {
        {{}, 2, "usage:"},
        {{"explode", file}, 2, "unknown command: explode"},
        {{"info"}, 2, "info takes FILE"},
        {{"info", file, file}, 2, "info takes FILE"},
        {{"indices", file}, 2, "indices takes FILE N"},
        {{"indices", file, "one"}, 2, "not a frame number: one"},
        {{"indices", file, "99999999999"}, 2, "not a frame number"},
        {{"frame", file, "0"}, 2, "needs -o"},
        {{"frame", file, "0", "-o"}, 2, "-o needs a file name"},
        {{"frame", file, "0", "-o", png, "-o", png}, 2, "-o given twice"},
        {{"info", missing}, 1, "kelmora-gif: Cannot open file " + missing},
        {{"info", KELMORA_SCRATCH_DIR}, 1, "kelmora-gif: Cannot open file"},
        {{"info", text}, 1, "kelmora-gif: " + text + ": Unknown GIF version\n"},
        {{"info", corrupt}, 1, "kelmora-gif: " + corrupt + ": GIF encoded data is corrupt\n"},
        {{"indices", text, "0"}, 1, "kelmora-gif: " + text + ": Unknown GIF version\n"},
        {{"compose", text, "0", "-o", png}, 1, "kelmora-gif: " + text + ": Unknown GIF version\n"},
        {{"indices", file, "1"}, 1, "kelmora-gif: List index out of bounds (1)\n"},
        {{"indices", file, "-1"}, 1, "kelmora-gif: List index out of bounds (-1)\n"},
        {{"frame", file, "3", "-o", png}, 1, "kelmora-gif: List index out of bounds (3)\n"},
        {{"indices", noFrames, "0"}, 1, "kelmora-gif: The GIF image has no frames\n"},
        {{"frame", noFrames, "0", "-o", png}, 1, "kelmora-gif: The GIF image has no frames\n"},
        {{"compose", noFrames, "0", "-o", png}, 1, "kelmora-gif: The GIF image has no frames\n"},
        {{"info", noFrames}, 0, ""},
        // Refused before anything is allocated, with the size and the limit.
        {{"indices", bomb, "0"},
         1,
         "kelmora-gif: GIF frame of 65535 x 65535 pixels is over the limit of 268435456 pixels\n"},
        {{"indices", file, "0", "--max-pixels", "3"},
         1,
         "kelmora-gif: GIF frame of 2 x 2 pixels is over the limit of 3 pixels\n"},
        {{"compose", file, "0", "-o", png, "--max-pixels", "3"},
         1,
         "kelmora-gif: GIF screen of 2 x 2 pixels is over the limit of 3 pixels\n"},
        {{"indices", file, "0", "--max-pixels", "4"}, 0, ""},
        {{"info", file, "--max-pixels", "0"}, 2, "not a pixel count: 0"},
        {{"info", file, "--max-pixels"}, 2, "--max-pixels needs a number"},
        {{"frame", file, "0", "-o", missing + "/sub/x.png"},
         1,
         "kelmora-gif: Cannot write " + missing + "/sub/x.png: No such file or directory\n"},
        {{"info", file}, 0, ""},
        {{"--help"}, 0, ""},
    };
    for (const auto& c : cases) {
        std::string line;
        for (const std::string& a : c.Args) line += a + " ";
        const RunResult r = RunTool(c.Args);
        EXPECT_EQ(r.Status, c.Status) << line << "\n" << r.Err;
        // An empty expectation has to be compared exactly, since find with an empty string
        // succeeds on whatever was printed.
        if (c.Err.empty()) {
            EXPECT_EQ(r.Err, "") << line;
        } else {
            EXPECT_NE(r.Err.find(c.Err), std::string::npos) << line << "\n" << r.Err;
        }
        // Usage errors print the usage text in addition to the specific message.
        if (c.Status == 2) {
            EXPECT_NE(r.Err.find("usage:"), std::string::npos) << line;
        }
        // A failing command must not leave partial output that a pipeline could take for a result.
        if (c.Status != 0) {
            EXPECT_EQ(r.Out, "") << line;
        }
    }
    EXPECT_FALSE(fs::exists(png)) << "a failed frame command leaves no file";
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

// Every cut of a file and every byte flipped: the tool answers 0 or 1, what
// it prints on 0 is valid JSON, and what it rewrites loads again.
TEST(GifCliRunTest, DamagedFilesNeverCrashIt) {
    // Holds a global and a local colour table, a graphic control, a comment, and an interlaced and
    // a plain image, so that the damage below lands in each of these kinds of block.
    const Bytes good = GifBuilder()
                           .Screen(6, 5, 0, 0, 4)
                           .GlobalTable({{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {3, 3, 3}})
                           .GraphicControl(0x05, 3, 2)
                           .Comment({"c"})
                           .Image(FrameRecipe::Pixels(6, 5, Bytes(30, 2)).Interlace())
                           .Image(FrameRecipe::Pixels(3, 2, {0, 1, 2, 3, 0, 1}).At(1, 1).Local({{5, 5, 5}, {6, 6, 6}}))
                           .Trailer()
                           .Build();
    std::vector<Bytes> damaged;
    // Lengths run from 0 to one byte short of the whole, so the intact file is not among the
    // cases.
    for (std::size_t n = 0; n < good.size(); ++n) damaged.emplace_back(good.begin(), good.begin() + std::ptrdiff_t(n));
    // Each byte is damaged three ways: lowest bit, highest bit, and all bits inverted. Together
    // with the cuts that makes four cases per byte of the file.
    for (std::size_t i = 0; i < good.size(); ++i)
        for (std::uint8_t flip : {0x01, 0x80, 0xFF}) {
            damaged.push_back(good);
            damaged.back()[i] ^= flip;
        }
    const std::string png = (fs::path(KELMORA_SCRATCH_DIR) / "damaged.png").string();
    const std::string gif = (fs::path(KELMORA_SCRATCH_DIR) / "damaged-out.gif").string();
    // To trace a reported case: k below good.size() is the file cut to k bytes. Above that, with d
    // = k - good.size(), the damaged byte is d / 3 and the mask is number d % 3 in the list above.
    for (std::size_t k = 0; k < damaged.size(); ++k) {
        const std::string file = WriteScratch("damaged.gif", damaged[k]);
        const RunResult info = RunTool({"info", file});
        ASSERT_TRUE(info.Status == 0 || info.Status == 1) << "case " << k << ": " << info.Err;
        if (info.Status == 0) {
            EXPECT_NO_THROW(minijson::Parse(info.Out)) << "case " << k;
        }
        // Both frames are requested even when the damaged file has fewer, in which case status 1
        // is the right answer. Status 2 would be wrong, since the arguments are well-formed.
        for (const char* n : {"0", "1"}) {
            EXPECT_LE(RunTool({"indices", file, n}).Status, 1) << "case " << k;
            EXPECT_LE(RunTool({"frame", file, n, "-o", png}).Status, 1) << "case " << k;
        }
        // Whatever loads is written as a file that loads again.
        const int rewrite = RunTool({"rewrite", file, gif}).Status;
        ASSERT_LE(rewrite, 1) << "case " << k;
        // Checked only after a successful rewrite; otherwise the output may be missing or left
        // over from an earlier case.
        if (rewrite == 0) {
            EXPECT_EQ(RunTool({"info", gif}).Status, 0) << "case " << k;
        }
    }
}

// checksums steps from frame to frame and hashes only the rows that changed
// (and a run of equal index rows once); every line still holds the CRCs of
// the indices "indices" writes and of the picture compose draws from
// scratch, over every disposal, with and without transparency.
TEST(GifCliChecksumsTest, EveryLineHoldsTheIndicesAndThePictureComposedFromScratch) {
    using animtest::FramePlan;
    // Each plan gives disposal, transparent letter or 0, left, top, width, height, and one letter
    // per pixel, row by row. For "MBMMBM" both index rows are MBM, but the frame before left RGB
    // over RGW, so the composed rows are RBB and RBW. Reusing the first row's result for the
    // second would be wrong there.
    const std::vector<FramePlan> plans = {{1, 'M', 0, 0, 3, 2, "RMRGGM"},
                                          {3, 0, 1, 0, 1, 1, "B"},
                                          {2, 'M', 0, 1, 2, 1, "GB"},
                                          {0, 0, 2, 1, 1, 1, "R"},
                                          {1, 'M', 0, 0, 3, 2, "MYMMMW"},
                                          {2, 0, 0, 0, 3, 2, "KKKKKK"},
                                          {3, 'M', 1, 1, 2, 1, "MR"},
                                          {1, 0, 2, 0, 1, 1, "G"},
                                          // Rows that differ only in their last pixel, half a byte at 4 bits a pixel.
                                          {1, 0, 0, 0, 3, 2, "RGBRGW"},
                                          // Equal index rows over unequal rows: with transparent pixels, or
                                          // narrower than the screen.
                                          {1, 'M', 0, 0, 3, 2, "MBMMBM"},
                                          {1, 0, 0, 0, 1, 2, "RG"},
                                          {1, 0, 1, 0, 2, 2, "BBBB"},
                                          // Screen-wide: equal index rows; a row under one of another frame;
                                          // rows that differ only past the screen's edge.
                                          {1, 0, 0, 0, 3, 2, "WWWWWW"},
                                          {1, 0, 0, 1, 3, 1, "YYY"},
                                          {1, 0, 0, 0, 4, 2, "GGGRGGGB"}};
    // The same geometry and disposals with transparency off: M is then drawn as a colour of its
    // own, so the equal index rows really do give equal picture rows where they span the screen.
    std::vector<FramePlan> opaque = plans;
    for (FramePlan& plan : opaque) plan.Trans = 0;
    for (const auto& [name, gif] : {std::pair{"transparent", animtest::BuildGif(3, 2, plans)},
                                    std::pair{"opaque", animtest::BuildGif(3, 2, opaque)}}) {
        SCOPED_TRACE(name);
        const std::string file = WriteScratch(std::string("checksums-") + name + ".gif", gif);
        // The text has one line per frame with tab-separated fields; the index CRC follows the
        // first tab and the picture CRC follows the last.
        std::istringstream lines(gifcli::FrameChecksums(file));
        TGIFImage image;
        gifcli::LoadGIF(file, image);
        auto hex = [](uLong crc) {
            // Eight digits and the terminator. A CRC-32 fits in eight hex digits even where uLong
            // is 64 bits wide.
            char text[9];
            std::snprintf(text, sizeof text, "%08lx", crc);
            return std::string(text);
        };
        std::string line;
        // Declared outside the loop because the final count is checked after it.
        int n = 0;
        for (; std::getline(lines, line); ++n) {
            const std::vector<std::uint8_t> indices = gifcli::FrameIndices(*image.FrameAt(n));
            EXPECT_EQ(line.substr(line.find('\t') + 1, 8), hex(crc32(0, indices.data(), uInt(indices.size()))))
                << "frame " << n;
            // Composes frame n anew from the file for each line, so an error carried from frame to
            // frame in the incremental path cannot also appear in the reference.
            const std::unique_ptr<TBitmap> picture = gifcli::ShownFrame(file, n);
            std::vector<std::uint8_t> rgba;
            for (int y = 0; y < picture->Height(); ++y)
                for (int x = 0; x < picture->Width(); ++x) {
                    // The pixel holds alpha in the top byte, then red, green and blue, whereas the
                    // CRC runs over red, green, blue, alpha. Opaque red, 0xFFFF0000, is thus
                    // hashed as FF 00 00 FF.
                    const std::uint32_t p = reinterpret_cast<const std::uint32_t*>(picture->ScanLine(y))[x];
                    rgba.insert(rgba.end(),
                                {std::uint8_t(p >> 16), std::uint8_t(p >> 8), std::uint8_t(p), std::uint8_t(p >> 24)});
                }
            EXPECT_EQ(line.substr(line.rfind('\t') + 1), hex(crc32(0, rgba.data(), uInt(rgba.size()))))
                << "frame " << n;
        }
        // Without this, empty or shortened output would pass, as the loop checks only the lines it
        // gets.
        EXPECT_EQ(n, int(plans.size()));
    }
}

TEST(GifCliRunTest, RewriteReplacesTheOutputOnlyWhenComplete) {
    const Bytes good = GifBuilder()
                           .Screen(2, 2, 0, 0, 1)
                           .GlobalTable({{0, 0, 0}, {9, 9, 9}})
                           .GraphicControl(0x05, 4, 1)
                           .Image(FrameRecipe::Pixels(2, 2, {0, 1, 1, 0}))
                           .Trailer()
                           .Build();
    Bytes bad = good;
    // Only the final byte is wrong, so the error appears after the frame has been read, the latest
    // point at which loading can fail.
    bad.back() = 0x41;
    const std::string in = WriteScratch("rewrite-in.gif", good);
    const std::string corrupt = WriteScratch("rewrite-bad.gif", bad);
    const fs::path dir = fs::path(KELMORA_SCRATCH_DIR) / "rewrite-out";
    // Starts from an empty directory, which the count of entries at the end depends on.
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string out = (dir / "out.gif").string();
    // Returns the whole file as bytes; a file that cannot be opened reads as empty and so fails
    // the comparisons below.
    auto read = [](const std::string& path) {
        std::ifstream f(path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(f), {});
    };

    RunResult r = RunTool({"rewrite", in, out});
    EXPECT_EQ(r.Status, 0) << r.Err;
    // An unchanged image is written back byte for byte, not merely as an equivalent file.
    EXPECT_EQ(read(out), good);

    const Bytes kept = {'k', 'e', 'e', 'p'};
    // Replaces the good output with a marker that is not a GIF, so that any write by the failing
    // command would be visible.
    std::ofstream(out, std::ios::binary).write("keep", 4);
    r = RunTool({"rewrite", corrupt, out});
    EXPECT_EQ(r.Status, 1);
    EXPECT_EQ(r.Err, "kelmora-gif: " + corrupt + ": GIF encoded data is corrupt\n");
    EXPECT_EQ(read(out), kept);
    // The parent directory "none" does not exist, and rewrite is expected to report that rather
    // than create it.
    r = RunTool({"rewrite", in, (dir / "none" / "x.gif").string()});
    EXPECT_EQ(r.Status, 1);
    EXPECT_EQ(r.Err,
              "kelmora-gif: Cannot write " + (dir / "none" / "x.gif").string() + ": No such file or directory\n");
    // Only out.gif may remain; a temporary left by either failed rewrite would raise the count.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1) << "no temporary file stays";

    EXPECT_EQ(RunTool({"rewrite", in}).Status, 2);
}

TEST(GifCliRunTest, RewriteSetsOrDropsTheLoopCount) {
    const std::string in = WriteScratch("loop-in.gif", GifBuilder()
                                                           .Screen(2, 1)
                                                           .GlobalTable({{0, 0, 0}, {9, 9, 9}})
                                                           .Loop(3)
                                                           .Image(FrameRecipe::Pixels(2, 1, {0, 1}))
                                                           .Trailer()
                                                           .Build());
    const std::string out = (fs::path(KELMORA_SCRATCH_DIR) / "loop-out.gif").string();
    // With no option the stored count of 3 is kept. The values 0 and 65535 are the two ends of the
    // range of the 16-bit field.
    const struct {
        std::vector<std::string> Options;
        const char* LoopCount; // as info shows it
    } cases[] = {
        {{}, "3"},
        {{"--loop", "0"}, "0"},
        {{"--loop", "65535"}, "65535"},
        {{"--no-loop"}, "null"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.LoopCount);
        std::vector<std::string> args = {"rewrite", in};
        // The options go between the two file names here and after them in the usage cases, so
        // both positions are covered.
        args.insert(args.end(), c.Options.begin(), c.Options.end());
        args.push_back(out);
        const RunResult r = RunTool(args);
        ASSERT_EQ(r.Status, 0) << r.Err;
        const RunResult info = RunTool({"info", out});
        ASSERT_EQ(info.Status, 0) << info.Err;
        // Comparing parsed values lets one check serve for numbers and for null, which is what a
        // file without a loop block shows.
        EXPECT_EQ(minijson::Parse(info.Out)["loop_count"], minijson::Parse(c.LoopCount));
    }
    // The value -1 must be read as the argument of --loop and rejected for its range, not taken
    // for an option. The two options share one "given twice" rule because they set the same thing,
    // and info does not accept them.
    const struct {
        std::vector<std::string> Args;
        const char* Err;
    } usage[] = {
        {{"rewrite", in, out, "--loop", "65536"}, "--loop takes a number from 0 to 65535: 65536"},
        {{"rewrite", in, out, "--loop", "-1"}, "--loop takes a number from 0 to 65535: -1"},
        {{"rewrite", in, out, "--loop"}, "--loop needs a value"},
        {{"rewrite", in, out, "--loop", "1", "--no-loop"}, "--loop or --no-loop given twice"},
        {{"rewrite", in, out, "--no-loop", "--no-loop"}, "--loop or --no-loop given twice"},
        {{"info", in, "--no-loop"}, "info takes FILE"},
    };
    for (const auto& c : usage) {
        const RunResult r = RunTool(c.Args);
        EXPECT_EQ(r.Status, 2) << c.Err;
        EXPECT_NE(r.Err.find(c.Err), std::string::npos) << r.Err;
    }
}

} // namespace
} // namespace kelmora
