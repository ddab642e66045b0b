// The message box, the save dialog, the context menu and the information
// dialog with its table.
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QScreen>
#include <QScrollBar>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "platform/qt/QtHelpers.h"
#include "platform/qt/QtWidgets.h"
#include "platform/qt/QtWindowSystemImpl.h"

namespace kelmora {

// Shows modal dialogs and a context menu and turns the user's answer into plain values: a flag
// with a file name, an item index, or calls to a callback. Each dialog or menu is a local object
// whose exec blocks until it is closed, so it and its child widgets are gone when the method
// returns. The dialogs take the active window as parent, while the menu belongs to the window
// passed in.
void TQtWindowSystem::MessageBox(const std::string& text, const std::string& title, TMessageBoxIcon icon) {
    QMessageBox::Icon qIcon = QMessageBox::NoIcon;
    switch (icon) {
        case TMessageBoxIcon::mbIconError:
            qIcon = QMessageBox::Critical;
            break;
        case TMessageBoxIcon::mbIconWarning:
            qIcon = QMessageBox::Warning;
            break;
        case TMessageBoxIcon::mbIconInformation:
            qIcon = QMessageBox::Information;
            break;
        case TMessageBoxIcon::mbNone:
            break;
    }
    QMessageBox box(qIcon, Q(title), Q(text), QMessageBox::Ok, QApplication::activeWindow());
    // Its own loop runs queued posts (the timer's ticks) while it is open.
    box.exec();
}

// The name passed in is the one first proposed; it is overwritten only when the method returns
// true, so a cancelled dialog leaves it as it was.
bool TQtWindowSystem::SaveDialog(const TSaveDialogOptions& options, std::string& fileName) {
    QFileDialog dialog(QApplication::activeWindow(), Q(options.Title));
    dialog.setObjectName(QStringLiteral("saveDialog"));
    // Qt's own dialog consists of widgets that can be looked up by object name, which a native one
    // does not offer.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // Qt appends this suffix to a name typed without one.
    if (!options.DefaultExt.empty()) dialog.setDefaultSuffix(Q(options.DefaultExt));
    if (const QStringList filters = NameFilters(options.Filter); !filters.isEmpty()) dialog.setNameFilters(filters);
    if (!fileName.empty()) dialog.selectFile(Q(fileName));
    if (dialog.exec() != QDialog::Accepted) return false;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty()) return false;
    fileName = chosen.front().toStdString();
    return true;
}

// Returns the position of the chosen item in items, counted from 0, or -1 when the menu is
// dismissed.
int TQtWindowSystem::PopupMenu(TWindowHandle window, int x, int y, const std::vector<TPopupMenuItem>& items) {
    TQtWindow& w = Get(window);
    QMenu menu(&w);
    menu.setObjectName(QStringLiteral("popupMenu"));
    // Kept in step with items, one action for each, so a position here is also a position there.
    // The menu owns the actions.
    std::vector<QAction*> actions;
    for (const TPopupMenuItem& item : items) {
        // The keys after a tab: QMenu shows them in their own column.
        QAction* a = menu.addAction(Q(item.Keys.empty() ? item.Text : item.Text + "\t" + item.Keys));
        a->setEnabled(item.Enabled);
        a->setCheckable(item.Checkable);
        a->setChecked(item.Checked);
        actions.push_back(a);
    }
    // The coordinates are relative to the window, but exec expects a screen position.
    QAction* chosen = menu.exec(w.mapToGlobal(QPoint(x, y)));
    const auto at = std::find(actions.begin(), actions.end(), chosen);
    return chosen == nullptr || at == actions.end() ? -1 : int(at - actions.begin());
}

void TQtWindowSystem::TableDialog(const TTableDialogOptions& options) {
    QDialog dialog(QApplication::activeWindow());
    dialog.setObjectName(QStringLiteral("tableDialog"));
    dialog.setWindowTitle(Q(options.Title));
    auto* layout = new QVBoxLayout(&dialog);
    // Created without a parent: addLayout below hands it to the outer layout.
    auto* facts = new QFormLayout;
    for (const auto& [label, value] : options.Facts) {
        auto* text = new QLabel(Q(value), &dialog);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        text->setWordWrap(true);
        facts->addRow(Q(label) + QLatin1Char(':'), text);
    }
    layout->addLayout(facts);

    auto* table = new QTableWidget(int(options.Rows.size()), int(options.Columns.size()), &dialog);
    table->setObjectName(QStringLiteral("rows"));
    QStringList headers;
    for (const std::string& c : options.Columns) headers << Q(c);
    table->setHorizontalHeaderLabels(headers);
    table->verticalHeader()->hide();
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    // Values beyond the last column are dropped, and a short row leaves its remaining cells
    // without an item. With 3 columns, a row of 5 values fills cells 0 to 2.
    for (std::size_t r = 0; r < options.Rows.size(); ++r)
        for (std::size_t c = 0; c < options.Rows[r].size() && c < options.Columns.size(); ++c)
            table->setItem(int(r), int(c), new QTableWidgetItem(Q(options.Rows[r][c])));
    // Has to follow the filling, since it measures the cells; the dialog's width below is summed
    // from the result.
    table->resizeColumnsToContents();
    // The sign is tested before the cast, so -1 means no selection and is not taken for a huge
    // index.
    if (options.SelectedRow >= 0 && std::size_t(options.SelectedRow) < options.Rows.size()) {
        table->selectRow(options.SelectedRow);
        table->scrollToItem(table->item(options.SelectedRow, 0));
    }
    // Connected after the first selection: opening chooses nothing.
    const auto chosen = options.OnRowChosen;
    // The lambda holds its own copy of the callback.
    if (chosen)
        QObject::connect(table, &QTableWidget::currentCellChanged, table, [chosen](int row, int, int previous, int) {
            // Moving sideways leaves the row unchanged and is not reported, nor is row -1, which
            // means no current cell. Dispatch keeps exceptions from unwinding through Qt's signal
            // code.
            if (row >= 0 && row != previous) Dispatch([&] { chosen(row); });
        });
    layout->addWidget(table, 1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, &dialog);
    // The Close button has the reject role, so a click on it arrives as rejected.
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);

    // Wide enough for the columns, within the screen.
    int width = table->verticalScrollBar()->sizeHint().width() + 2 * table->frameWidth();
    // With a scroll bar of 16, a frame of 1 and columns of 100, 150 and 80, the sum is 16 + 2 +
    // 330 = 348.
    for (int c = 0; c < table->columnCount(); ++c) width += table->columnWidth(c);
    // Stands in when there is no screen; the limits are then 921 by 614 pixels.
    QRect area(0, 0, 1024, 768);
    if (QScreen* screen = QGuiApplication::primaryScreen()) area = screen->availableGeometry();
    // The height is the size hint plus twelve default rows, so a long table scrolls instead of
    // growing the dialog.
    dialog.resize(std::min(width + 2 * layout->contentsMargins().left(), area.width() * 9 / 10),
                  std::min(dialog.sizeHint().height() + 12 * table->verticalHeader()->defaultSectionSize(),
                           area.height() * 8 / 10));
    // Lets the arrow keys move through the rows at once.
    table->setFocus();
    // Its own loop runs queued posts (the timer's ticks) while it is open.
    dialog.exec();
}

} // namespace kelmora
