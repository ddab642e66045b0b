#pragma once
// PNG files built chunk by chunk (zlib for the image data and the CRCs), so a
// test states the header, the samples and the chunks it means; and icon and
// animated-cursor files around such PNGs, of any stated size.
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace kelmora::pngbuilder {

using Bytes = std::vector<std::uint8_t>;

inline void PutBE32(Bytes& v, std::uint32_t x) {
    for (int i = 3; i >= 0; --i) v.push_back(std::uint8_t(x >> (8 * i)));
}
inline void PutLE32(Bytes& v, std::uint32_t x) {
    for (int i = 0; i < 4; ++i) v.push_back(std::uint8_t(x >> (8 * i)));
}
inline void PutLE16(Bytes& v, std::uint16_t x) {
    v.push_back(std::uint8_t(x));
    v.push_back(std::uint8_t(x >> 8));
}

inline void Chunk(Bytes& png, const char* type, const Bytes& data) {
    PutBE32(png, std::uint32_t(data.size()));
    const std::size_t at = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    PutBE32(png, std::uint32_t(crc32(0, png.data() + at, uInt(png.size() - at))));
}

// A PNG of width x height: bit depth, colour type (0 grey, 2 RGB, 4 grey and
// alpha, 6 RGBA), the rows' bytes without their filter bytes (all rows
// alike when row holds one row), and chunks to put before the image data.
struct Recipe {
    std::uint32_t Width = 1, Height = 1;
    int Depth = 8, ColorType = 0;
    Bytes Rows;                                        // height rows, or one row repeated; empty: zeros
    std::vector<std::pair<std::string, Bytes>> Chunks; // e.g. {"gAMA", ...}
};

inline std::size_t RowBytes(const Recipe& r) {
    const int channels = r.ColorType == 0 ? 1 : r.ColorType == 2 ? 3 : r.ColorType == 4 ? 2 : 4;
    return (std::size_t(r.Width) * std::size_t(channels) * std::size_t(r.Depth) + 7) / 8;
}

inline Bytes Build(const Recipe& r) {
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes header;
    PutBE32(header, r.Width);
    PutBE32(header, r.Height);
    header.insert(header.end(), {std::uint8_t(r.Depth), std::uint8_t(r.ColorType), 0, 0, 0});
    Chunk(png, "IHDR", header);
    for (const auto& [type, data] : r.Chunks) Chunk(png, type.c_str(), data);
    // The image data streamed row by row, so a large picture needs no large buffer.
    const std::size_t rowBytes = RowBytes(r);
    const bool oneRow = r.Rows.size() == rowBytes;
    Bytes row(rowBytes + 1, 0), compressed;
    z_stream z{};
    deflateInit(&z, 9);
    Bytes out(1 << 16);
    auto drain = [&](int flush) {
        do {
            z.next_out = out.data();
            z.avail_out = uInt(out.size());
            deflate(&z, flush);
            compressed.insert(compressed.end(), out.data(), out.data() + (out.size() - z.avail_out));
        } while (z.avail_out == 0);
    };
    for (std::uint32_t y = 0; y < r.Height; ++y) {
        if (!r.Rows.empty()) {
            const std::size_t from = oneRow ? 0 : std::size_t(y) * rowBytes;
            std::copy_n(r.Rows.begin() + std::ptrdiff_t(from), rowBytes, row.begin() + 1);
        }
        z.next_in = row.data();
        z.avail_in = uInt(row.size());
        drain(Z_NO_FLUSH);
    }
    drain(Z_FINISH);
    deflateEnd(&z);
    Chunk(png, "IDAT", compressed);
    Chunk(png, "IEND", {});
    return png;
}

// An ICO file of one PNG entry (the directory's sizes say 0: 256 or more).
inline Bytes IconOf(const Bytes& png) {
    Bytes ico;
    PutLE16(ico, 0);
    PutLE16(ico, 1);
    PutLE16(ico, 1);
    ico.insert(ico.end(), {0, 0, 0, 0});
    PutLE16(ico, 1);
    PutLE16(ico, 32);
    PutLE32(ico, std::uint32_t(png.size()));
    PutLE32(ico, 22);
    ico.insert(ico.end(), png.begin(), png.end());
    return ico;
}

// A RIFF "ACON" file: frames (each a whole ICO file), and steps showing the
// frame sequence[i] (empty: one step per frame, no "seq " chunk).
inline Bytes CursorOf(const std::vector<Bytes>& frames, const std::vector<std::uint32_t>& sequence = {}) {
    const auto steps = std::uint32_t(sequence.empty() ? frames.size() : sequence.size());
    std::size_t total = 128 + 4 * steps;
    for (const Bytes& f : frames) total += f.size() + 9;
    Bytes body;
    body.reserve(total);
    auto id = [&body](const char* tag) {
        for (int i = 0; i < 4; ++i) body.push_back(std::uint8_t(tag[i]));
    };
    auto patch = [&body](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) body[at + std::size_t(i)] = std::uint8_t(v >> (8 * i));
    };
    id("RIFF");
    PutLE32(body, 0); // patched below
    id("ACON");
    id("anih");
    PutLE32(body, 36);
    for (std::uint32_t v : {36u, std::uint32_t(frames.size()), steps, 0u, 0u, 0u, 0u, 6u, sequence.empty() ? 1u : 3u})
        PutLE32(body, v);
    if (!sequence.empty()) {
        id("seq ");
        PutLE32(body, 4 * steps);
        for (std::uint32_t s : sequence) PutLE32(body, s);
    }
    id("LIST");
    const std::size_t sizeAt = body.size();
    PutLE32(body, 0);
    id("fram");
    for (const Bytes& f : frames) {
        id("icon");
        PutLE32(body, std::uint32_t(f.size()));
        body.insert(body.end(), f.begin(), f.end());
        if (f.size() & 1) body.push_back(0);
    }
    patch(sizeAt, std::uint32_t(body.size() - sizeAt - 4));
    patch(4, std::uint32_t(body.size() - 8));
    return body;
}

// The bombs of a report: a 16384 x 16384 PNG in a 32 KB icon; a cursor of 48
// frames of 4096 x 4096 (about 100 KB); a cursor of one such frame shown by
// 4096 steps.
inline Bytes BlankPNG(std::uint32_t side) {
    Recipe r;
    r.Width = r.Height = side;
    r.Depth = 1;
    return Build(r);
}
inline Bytes IconBomb() { return IconOf(BlankPNG(16384)); }
inline Bytes CursorFramesBomb() { return CursorOf(std::vector<Bytes>(48, IconOf(BlankPNG(4096)))); }
inline Bytes CursorStepsBomb() { return CursorOf({IconOf(BlankPNG(4096))}, std::vector<std::uint32_t>(4096, 0)); }

} // namespace kelmora::pngbuilder
