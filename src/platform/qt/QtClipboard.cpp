// Clipboard content to and from QMimeData.
#include "platform/qt/QtClipboard.h"

#include <QtCore/QMimeData>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>

#include <cstring>
#include <limits>

#include "platform/core/ByteOrder.h"
#include "platform/core/Strings.h"

namespace kelmora {

namespace {

// Moves clipboard content between the program's own blocks and bitmaps and a QMimeData. Publish
// builds one complete QMimeData and hands it over, while the reading methods ask the clipboard
// afresh on each call, so a format listed by BlockFormats may be gone when ReadBlock asks for it.
// The GIF format has its own path on both sides and is recognised by comparing registered ids
// instead of the name strings. Other formats travel byte for byte under a type built from their
// name.
bool IsGIFImage(const std::string& name) {
    return RegisterClipboardFormat(name) == RegisterClipboardFormat(strings::SGIFClipboardFormatName);
}

QByteArray Bytes(const std::uint8_t* data, std::size_t size) {
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

// Copies the bytes, so the result stays valid after the QByteArray is gone.
std::vector<std::uint8_t> Vector(const QByteArray& bytes) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.constData());
    return std::vector<std::uint8_t>(p, p + bytes.size());
}

// The stream of a well-formed block (length, then at least that many bytes).
std::optional<QByteArray> StreamOfBlock(const std::vector<std::uint8_t>& block) {
    // Tested first, because block.size() - 4 below would wrap around for a shorter block.
    if (block.size() < 4) return std::nullopt;
    const std::int32_t n = std::int32_t(GetLE32(block.data()));
    // A negative length is refused before the cast could turn it into a huge size. Bytes after the
    // stream are left out: a block of 10 bytes with length 5 gives bytes 4 to 8.
    if (n < 0 || std::size_t(n) > block.size() - 4) return std::nullopt;
    return Bytes(block.data() + 4, std::size_t(n));
}

QImage ToImage(const TBitmap& bitmap) {
    const int w = bitmap.Width(), h = bitmap.Height();
    // A QImage Qt cannot allocate is null: then no image is offered. Every
    // device form (15, 16, 24 and 32 bits) keeps one 0xAARRGGBB word a pixel.
    if (!bitmap.IsPaletted()) {
        QImage image(w, h, QImage::Format_ARGB32);
        if (image.isNull()) return image;
        for (int y = 0; y < h; ++y) std::memcpy(image.scanLine(y), bitmap.ScanLine(y), std::size_t(w) * 4);
        return image;
    }
    // The indices and the colour table are carried over as they are, so a paletted bitmap stays
    // paletted.
    QImage image(w, h, QImage::Format_Indexed8);
    if (image.isNull()) return image;
    QList<QRgb> table;
    for (const TRGBQuad& q : bitmap.ColorTable()) table.push_back(qRgb(q.Red, q.Green, q.Blue));
    image.setColorTable(table);
    for (int y = 0; y < h; ++y) {
        uchar* row = image.scanLine(y);
        // Indices are fetched pixel by pixel, so the loop does not depend on how the bitmap packs
        // them.
        for (int x = 0; x < w; ++x) row[x] = uchar(bitmap.GetPixelIndex(x, y));
    }
    return image;
}

std::unique_ptr<TBitmap> FromImage(QImage image) {
    if (image.isNull()) return nullptr;
    const int w = image.width(), h = image.height();
    // One-bit images are widened to a byte a pixel and then share the paletted branch, keeping
    // their colours as a table.
    if (image.format() == QImage::Format_Mono || image.format() == QImage::Format_MonoLSB)
        image = image.convertToFormat(QImage::Format_Indexed8);
    // If the widening failed, the null image skips this branch, stays null through the next
    // conversion and ends as nullptr.
    if (!image.isNull() && image.format() == QImage::Format_Indexed8) {
        auto bitmap = std::make_unique<TBitmap>(w, h, TPixelFormat::pf8bit);
        std::vector<TRGBQuad> table;
        for (QRgb c : image.colorTable())
            table.push_back(TRGBQuad{std::uint8_t(qBlue(c)), std::uint8_t(qGreen(c)), std::uint8_t(qRed(c)), 0});
        bitmap->SetColorTable(std::move(table));
        // Copies w bytes and not the whole QImage row, which is padded to a multiple of 4: at
        // width 5 a row takes 8 bytes.
        for (int y = 0; y < h; ++y) std::memcpy(bitmap->ScanLine(y), image.constScanLine(y), std::size_t(w));
        return bitmap;
    }
    // This format is not premultiplied, so a pixel keeps its full colour when its alpha is forced
    // to 0 or 255.
    image = image.convertToFormat(QImage::Format_ARGB32);
    if (image.isNull()) return nullptr;
    auto bitmap = std::make_unique<TBitmap>(w, h, TPixelFormat::pf32bit);
    for (int y = 0; y < h; ++y) {
        const auto* from = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        // Alpha 128 is the lowest that counts as opaque: 0x80FF0000 becomes 0xFFFF0000, and
        // 0x7FFF0000 becomes 0x00FF0000.
        auto* to = reinterpret_cast<std::uint32_t*>(bitmap->ScanLine(y));
        // Our device pixels are either opaque or transparent.
        for (int x = 0; x < w; ++x) to[x] = (from[x] & 0x00FFFFFFu) | (qAlpha(from[x]) >= 128 ? 0xFF000000u : 0u);
    }
    return bitmap;
}

// The clipboard owns the result, which may be null and may not outlive a change of content, so
// callers fetch it anew and copy what they need.
const QMimeData* Offered() { return QGuiApplication::clipboard()->mimeData(); }

} // namespace

void TQtClipboard::Publish(const TClipboardContent& content) {
    auto mime = std::make_unique<QMimeData>();
    for (const TClipboardBlock& block : content.Blocks) {
        if (IsGIFImage(block.FormatName)) {
            // A malformed block gets no image/gif entry but still goes out unchanged under the
            // private type.
            if (auto stream = StreamOfBlock(block.Bytes)) mime->setData(GIFImageMimeType, *stream);
            mime->setData(GIFBlockMimeType, Bytes(block.Bytes.data(), block.Bytes.size()));
        } else {
            mime->setData(QString::fromStdString(FormatMimePrefix + block.FormatName),
                          Bytes(block.Bytes.data(), block.Bytes.size()));
        }
    }
    if (content.Bitmap && !content.Bitmap->GetEmpty())
        if (QImage image = ToImage(*content.Bitmap); !image.isNull()) mime->setImageData(image);
    // The clipboard takes ownership, hence release; the new data replaces everything offered
    // before.
    QGuiApplication::clipboard()->setMimeData(mime.release());
}

std::vector<std::string> TQtClipboard::BlockFormats() {
    std::vector<std::string> names;
    const QMimeData* mime = Offered();
    if (mime == nullptr) return names;
    const std::string prefix = FormatMimePrefix;
    // Both GIF types stand for the same format, so the flag keeps its name from being listed
    // twice.
    bool gif = false;
    for (const QString& type : mime->formats()) {
        const std::string t = type.toStdString();
        if (t == GIFBlockMimeType || t == GIFImageMimeType) {
            if (!gif) names.push_back(strings::SGIFClipboardFormatName);
            gif = true;
        } else if (t.rfind(prefix, 0) == 0) {
            // The prefix matched at position 0, so the rest is the name from which ReadBlock
            // rebuilds the type.
            names.push_back(t.substr(prefix.size()));
        }
    }
    return names;
}

std::optional<std::vector<std::uint8_t>> TQtClipboard::ReadBlock(const std::string& name) {
    const QMimeData* mime = Offered();
    if (mime == nullptr) return std::nullopt;
    if (IsGIFImage(name)) {
        if (mime->hasFormat(GIFBlockMimeType)) return Vector(mime->data(GIFBlockMimeType));
        if (!mime->hasFormat(GIFImageMimeType)) return std::nullopt;
        const QByteArray stream = mime->data(GIFImageMimeType);
        // The length and its 4 bytes together must fit a signed 32-bit size.
        if (stream.size() > std::numeric_limits<std::int32_t>::max() - 4) return std::nullopt;
        // Written low byte first, as StreamOfBlock reads it: a stream of 300 bytes starts with 2C
        // 01 00 00.
        const auto n = std::uint32_t(stream.size());
        std::vector<std::uint8_t> block = {std::uint8_t(n), std::uint8_t(n >> 8), std::uint8_t(n >> 16),
                                           std::uint8_t(n >> 24)};
        block.insert(block.end(), stream.begin(), stream.end());
        return block;
    }
    const QString type = QString::fromStdString(FormatMimePrefix + name);
    if (!mime->hasFormat(type)) return std::nullopt;
    return Vector(mime->data(type));
}

bool TQtClipboard::HasBitmap() {
    const QMimeData* mime = Offered();
    return mime != nullptr && mime->hasImage();
}

std::unique_ptr<TBitmap> TQtClipboard::ReadBitmap() {
    const QMimeData* mime = Offered();
    if (mime == nullptr || !mime->hasImage()) return nullptr;
    // Data that does not convert to a QImage gives a null one, which FromImage turns into nullptr.
    return FromImage(qvariant_cast<QImage>(mime->imageData()));
}

} // namespace kelmora
