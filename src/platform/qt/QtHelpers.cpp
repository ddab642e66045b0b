// The helpers the Qt window system's files share, and its font map.
#include "platform/qt/QtHelpers.h"

#include <QFont>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/qt/QtWindowSystemImpl.h"

namespace kelmora {

// Converts the program's colours, bitmaps, filter strings and fonts into Qt's types. The functions
// share no state and can be called in any order, but ToQImage may change the bitmap it is given.
QColor ToQColor(TColor c) {
    const TColor rgb = ColorToRGB(c);
    return QColor(GetRValue(rgb), GetGValue(rgb), GetBValue(rgb));
}

QImage ToQImage(TBitmap& picture) {
    // Converts the caller's bitmap in place, and it stays pf32bit afterwards; the row copy below
    // relies on 4 bytes a pixel.
    if (picture.GetPixelFormat() != TPixelFormat::pf32bit) picture.SetPixelFormat(TPixelFormat::pf32bit);
    QImage image(picture.Width(), picture.Height(), QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < picture.Height(); ++y)
        std::memcpy(image.scanLine(y), picture.ScanLine(y), std::size_t(picture.Width()) * 4);
    return image;
}

QStringList NameFilters(const std::string& filter) {
    QStringList filters;
    const QStringList parts = Q(filter).split(QLatin1Char('|'));
    // Takes description and patterns in pairs and ignores a last part without a partner: "A|*.a|B"
    // gives one filter.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString patterns = QString(parts[i + 1]).replace(QLatin1Char(';'), QLatin1Char(' '));
        const QString suffix = QStringLiteral(" (") + patterns + QLatin1Char(')');
        // A description that already ends in its patterns is kept, so "GIF (*.gif)|*.gif" does not
        // show them twice.
        filters << (parts[i].endsWith(suffix) ? parts[i] : parts[i] + suffix);
    }
    return filters;
}

QFont QtFont(const TFont& font) {
    QFont f;
    // Arial's metrics are Liberation Sans's; the old bitmap face's cell
    // height of 13 holds characters of about 11 pixels.
    int pixels = std::max(1, std::abs(font.Height()));
    if (font.Name() == "MS Sans Serif") {
        f.setFamily(QStringLiteral("Liberation Sans"));
        // Adding 6 before dividing by 13 rounds to the nearest pixel: 13 gives 11, and 16 gives
        // 14.
        pixels = std::max(1, (pixels * 11 + 6) / 13);
    } else if (font.Name() == "Arial") {
        f.setFamily(QStringLiteral("Liberation Sans"));
    } else {
        f.setFamily(Q(font.Name()));
    }
    f.setPixelSize(pixels);
    return f;
}

} // namespace kelmora
