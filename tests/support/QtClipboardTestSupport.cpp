// The system clipboard's MIME data for the tests.
#include "QtClipboardTestSupport.h"

#include <QtCore/QMimeData>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>

#include "platform/qt/QtClipboard.h"

namespace kelmora::qttest {

// Reads and replaces the system clipboard through QGuiApplication, so the application object must
// exist before any call. The readers ask the clipboard afresh each time and treat a null mimeData
// as nothing offered. Of the two setters, one hands over raw bytes under their types and the other
// publishes a copy of a bitmap through TQtClipboard.
std::vector<std::string> ClipboardMimeTypes() {
    std::vector<std::string> types;
    if (const QMimeData* mime = QGuiApplication::clipboard()->mimeData())
        for (const QString& type : mime->formats()) types.push_back(type.toStdString());
    return types;
}

std::vector<std::uint8_t> ClipboardMimeData(const std::string& type) {
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    if (mime == nullptr) return {};
    const QByteArray bytes = mime->data(QString::fromStdString(type));
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

bool ClipboardHasImage() {
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    return mime != nullptr && mime->hasImage();
}

void SetClipboardMimeData(const std::vector<TMimePart>& parts) {
    // Not deleted here: setMimeData gives the object to the clipboard. Two parts with the same
    // type leave only the later bytes.
    auto* mime = new QMimeData;
    for (const TMimePart& part : parts)
        mime->setData(QString::fromStdString(part.Type),
                      QByteArray(reinterpret_cast<const char*>(part.Bytes.data()), qsizetype(part.Bytes.size())));
    QGuiApplication::clipboard()->setMimeData(mime);
}

void SetClipboardImage(TBitmap& picture) {
    TClipboardContent content;
    content.Bitmap = std::make_unique<TBitmap>();
    content.Bitmap->Assign(&picture);
    TQtClipboard().Publish(content);
}

} // namespace kelmora::qttest
