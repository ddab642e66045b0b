// The open dialog: the default extension added only when the name as typed
// does not exist, and the picture preview beside the file list.
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>

#include <algorithm>
#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "platform/core/Strings.h"
#include "platform/graphics/Bitmap.h"
#include "platform/qt/QtHelpers.h"
#include "platform/qt/QtWindowSystemImpl.h"

namespace kelmora {

namespace {

// The default extension is added, in lower case, only when the name as typed
// does not exist: "wide" opens "wide" when there is one and "wide.gif"
// otherwise (Qt's own default suffix would always look for "wide.GIF").
class TQtOpenDialog final : public QFileDialog {
public:
    TQtOpenDialog(QWidget* parent, const QString& caption, const QString& directory, const QString& defaultExt)
        : QFileDialog(parent, caption, directory), FSuffix(defaultExt.toLower()) {}

    void accept() override {
        const QStringList chosen = selectedFiles();
        if (!FSuffix.isEmpty() && chosen.size() == 1 && !QFileInfo::exists(chosen.front())) {
            const QString withSuffix = chosen.front() + QLatin1Char('.') + FSuffix;
            if (QFileInfo::exists(withSuffix)) {
                // The name box decides what is opened (selectFile leaves a focused box alone).
                if (auto* edit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                    edit->setText(withSuffix);
                else
                    selectFile(withSuffix);
            }
        }
        QFileDialog::accept();
    }

private:
    QString FSuffix;
};

// A pane beside the file list that shows the picture of the file selected,
// shrunk to fit, or what went wrong reading it.
void AddPreviewPane(QFileDialog& dialog, const std::function<std::unique_ptr<TBitmap>(const std::string&)>& preview) {
    auto* pane = new QLabel(&dialog);
    pane->setObjectName(QStringLiteral("preview"));
    pane->setAlignment(Qt::AlignCenter);
    pane->setWordWrap(true);
    pane->setMinimumSize(180, 180);
    pane->setFrameShape(QFrame::StyledPanel);
    if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout()))
        grid->addWidget(pane, 0, grid->columnCount(), grid->rowCount(), 1);
    QObject::connect(&dialog, &QFileDialog::currentChanged, pane, [pane, preview](const QString& path) {
        pane->clear();
        if (path.isEmpty() || QFileInfo(path).isDir()) return;
        try {
            std::unique_ptr<TBitmap> picture = preview(path.toStdString());
            if (!picture || picture->Width() <= 0 || picture->Height() <= 0) return;
            QPixmap pixmap = QPixmap::fromImage(ToQImage(*picture));
            if (pixmap.width() > 170 || pixmap.height() > 170)
                pixmap = pixmap.scaled(170, 170, Qt::KeepAspectRatio, Qt::FastTransformation);
            pane->setPixmap(pixmap);
        } catch (const std::exception& e) {
            pane->setText(QString::fromStdString(e.what()));
        } catch (...) {
            pane->setText(QString::fromUtf8(strings::SUnknownError));
        }
    });
}

} // namespace

bool TQtWindowSystem::OpenDialog(const TOpenDialogOptions& options, std::string& fileName) {
    TQtOpenDialog dialog(QApplication::activeWindow(), Q(options.Title), Q(options.InitialDir), Q(options.DefaultExt));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);

    const QStringList filters = NameFilters(options.Filter);
    if (!filters.isEmpty()) {
        dialog.setNameFilters(filters);
        const int index = std::clamp(options.FilterIndex, 1, int(filters.size())) - 1;
        dialog.selectNameFilter(filters[index]);
    }
    if (!fileName.empty()) dialog.selectFile(Q(fileName));

    if (options.PicturePreview && options.Preview) AddPreviewPane(dialog, options.Preview);

    if (dialog.exec() != QDialog::Accepted) return false;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty()) return false;
    fileName = chosen.front().toStdString();
    return true;
}

} // namespace kelmora
