// Clipboard content to and from QMimeData.
#include "platform/qt/QtClipboard.h"

#include <QtCore/QMimeData>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>

#include <cstring>
#include <limits>

#include "platform/graphics/ByteOrder.h"
#include "platform/graphics/Strings.h"

namespace kelmora {

namespace {

bool IsGIFImage(const std::string& Name) {
    return RegisterClipboardFormat(Name) == RegisterClipboardFormat(strings::SGIFClipboardFormatName);
}

QByteArray Bytes(const std::uint8_t* Data, std::size_t Size) {
    return QByteArray(reinterpret_cast<const char*>(Data), qsizetype(Size));
}

std::vector<std::uint8_t> Vector(const QByteArray& Bytes) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(Bytes.constData());
    return std::vector<std::uint8_t>(p, p + Bytes.size());
}

// The stream of a well-formed block (length, then at least that many bytes).
std::optional<QByteArray> StreamOfBlock(const std::vector<std::uint8_t>& Block) {
    if (Block.size() < 4) return std::nullopt;
    const std::int32_t n = std::int32_t(GetLE32(Block.data()));
    if (n < 0 || std::size_t(n) > Block.size() - 4) return std::nullopt;
    return Bytes(Block.data() + 4, std::size_t(n));
}

QImage ToImage(const TBitmap& Bitmap) {
    const int w = Bitmap.Width(), h = Bitmap.Height();
    // A QImage Qt cannot allocate is null: then no image is offered.
    if (Bitmap.GetPixelFormat() == TPixelFormat::pf32bit) {
        QImage image(w, h, QImage::Format_ARGB32);
        if (image.isNull()) return image;
        for (int y = 0; y < h; ++y) std::memcpy(image.scanLine(y), Bitmap.ScanLine(y), std::size_t(w) * 4);
        return image;
    }
    QImage image(w, h, QImage::Format_Indexed8);
    if (image.isNull()) return image;
    QList<QRgb> table;
    for (const TRGBQuad& q : Bitmap.ColorTable()) table.push_back(qRgb(q.Red, q.Green, q.Blue));
    image.setColorTable(table);
    for (int y = 0; y < h; ++y) {
        uchar* row = image.scanLine(y);
        for (int x = 0; x < w; ++x) row[x] = uchar(Bitmap.GetPixelIndex(x, y));
    }
    return image;
}

std::unique_ptr<TBitmap> FromImage(QImage Image) {
    if (Image.isNull()) return nullptr;
    const int w = Image.width(), h = Image.height();
    if (Image.format() == QImage::Format_Mono || Image.format() == QImage::Format_MonoLSB)
        Image = Image.convertToFormat(QImage::Format_Indexed8);
    if (!Image.isNull() && Image.format() == QImage::Format_Indexed8) {
        auto bitmap = std::make_unique<TBitmap>(w, h, TPixelFormat::pf8bit);
        std::vector<TRGBQuad> table;
        for (QRgb c : Image.colorTable())
            table.push_back(TRGBQuad{std::uint8_t(qBlue(c)), std::uint8_t(qGreen(c)), std::uint8_t(qRed(c)), 0});
        bitmap->SetColorTable(std::move(table));
        for (int y = 0; y < h; ++y) std::memcpy(bitmap->ScanLine(y), Image.constScanLine(y), std::size_t(w));
        return bitmap;
    }
    Image = Image.convertToFormat(QImage::Format_ARGB32);
    if (Image.isNull()) return nullptr;
    auto bitmap = std::make_unique<TBitmap>(w, h, TPixelFormat::pf32bit);
    for (int y = 0; y < h; ++y) {
        const auto* from = reinterpret_cast<const QRgb*>(Image.constScanLine(y));
        auto* to = reinterpret_cast<std::uint32_t*>(bitmap->ScanLine(y));
        // Our device pixels are either opaque or transparent.
        for (int x = 0; x < w; ++x) to[x] = (from[x] & 0x00FFFFFFu) | (qAlpha(from[x]) >= 128 ? 0xFF000000u : 0u);
    }
    return bitmap;
}

const QMimeData* Offered() { return QGuiApplication::clipboard()->mimeData(); }

} // namespace

void TQtClipboard::Publish(const TClipboardContent& Content) {
    auto mime = std::make_unique<QMimeData>();
    for (const TClipboardBlock& block : Content.Blocks) {
        if (IsGIFImage(block.FormatName)) {
            if (auto stream = StreamOfBlock(block.Bytes)) mime->setData(GIFImageMimeType, *stream);
            mime->setData(GIFBlockMimeType, Bytes(block.Bytes.data(), block.Bytes.size()));
        } else {
            mime->setData(QString::fromStdString(FormatMimePrefix + block.FormatName),
                          Bytes(block.Bytes.data(), block.Bytes.size()));
        }
    }
    if (Content.Bitmap && !Content.Bitmap->GetEmpty())
        if (QImage image = ToImage(*Content.Bitmap); !image.isNull()) mime->setImageData(image);
    QGuiApplication::clipboard()->setMimeData(mime.release());
}

std::vector<std::string> TQtClipboard::BlockFormats() {
    std::vector<std::string> names;
    const QMimeData* mime = Offered();
    if (mime == nullptr) return names;
    const std::string prefix = FormatMimePrefix;
    bool gif = false;
    for (const QString& type : mime->formats()) {
        const std::string t = type.toStdString();
        if (t == GIFBlockMimeType || t == GIFImageMimeType) {
            if (!gif) names.push_back(strings::SGIFClipboardFormatName);
            gif = true;
        } else if (t.rfind(prefix, 0) == 0) {
            names.push_back(t.substr(prefix.size()));
        }
    }
    return names;
}

std::optional<std::vector<std::uint8_t>> TQtClipboard::ReadBlock(const std::string& Name) {
    const QMimeData* mime = Offered();
    if (mime == nullptr) return std::nullopt;
    if (IsGIFImage(Name)) {
        if (mime->hasFormat(GIFBlockMimeType)) return Vector(mime->data(GIFBlockMimeType));
        if (!mime->hasFormat(GIFImageMimeType)) return std::nullopt;
        const QByteArray stream = mime->data(GIFImageMimeType);
        if (stream.size() > std::numeric_limits<std::int32_t>::max() - 4) return std::nullopt;
        const auto n = std::uint32_t(stream.size());
        std::vector<std::uint8_t> block = {std::uint8_t(n), std::uint8_t(n >> 8), std::uint8_t(n >> 16),
                                           std::uint8_t(n >> 24)};
        block.insert(block.end(), stream.begin(), stream.end());
        return block;
    }
    const QString type = QString::fromStdString(FormatMimePrefix + Name);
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
    return FromImage(qvariant_cast<QImage>(mime->imageData()));
}

} // namespace kelmora
