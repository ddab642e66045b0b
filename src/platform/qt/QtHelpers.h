#pragma once
// Small helpers every file of the Qt window system shares: our strings,
// rectangles, colours and pictures as Qt's, the guard around callbacks into
// the component model, and dialog filters. Internal to platform/qt.
#include <QColor>
#include <QImage>
#include <QRect>
#include <QString>
#include <QStringList>

#include <string>

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Types.h"
#include "platform/windowing/WindowSystem.h"

namespace kelmora {

inline QString Q(const std::string& s) { return QString::fromStdString(s); }

inline QRect ToQRect(const TRect& r) { return QRect(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top); }

QColor ToQColor(TColor c);

// A pf32bit picture as a QImage (copied: the bitmap may go first).
QImage ToQImage(TBitmap& picture);

// Runs a callback into the component model; what it raises goes to the
// error report, as for any dispatched message.
template <class F>
void Dispatch(F&& f) {
    try {
        f();
    } catch (...) {
        HandleDispatchException();
    }
}

// "Description|*.a;*.b|..." becomes "Description (*.a *.b)".
QStringList NameFilters(const std::string& filter);

} // namespace kelmora
