#include "ui/dialogs/MCDialog.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QSortFilterProxyModel>
#include <algorithm>

#include "ui/dialogs/DialogParts.h"
#include "ui/main/ModalWindow.h"

namespace MCDialog {

namespace {

// Hides the files that cannot be run while it is switched on; folders stay,
// so that the user can still move about.
class ExecutableFilter final : public QSortFilterProxyModel {
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

    void SetActive(bool active) {
        if (active == m_active) return;
        m_active = active;
        invalidateFilter();
    }

protected:
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override {
        if (!m_active) return true;
        auto* model = qobject_cast<QFileSystemModel*>(sourceModel());
        if (model == nullptr) return true;
        const QFileInfo info = model->fileInfo(model->index(row, 0, parent));
        return info.isDir() || (info.isFile() && info.isExecutable());
    }

private:
    bool m_active = false;
};

enum class Mode { Open, Save };

std::string RunDialog(Mode mode, QWidget* owner, const std::string& filter,
                      const std::string& title, const std::string& initialDir) {
    // A folder that is not there is no start (Qt would take its last part for a
    // file name); the dialog then starts where the program runs.
    const QString folder = QString::fromStdString(initialDir);
    QPointer<QFileDialog> dialog = new QFileDialog(owner, QString::fromStdString(title),
                                                   QFileInfo(folder).isDir() ? folder : QString());
    dialog->setObjectName(QStringLiteral("MCDialog"));
    // Qt's own dialog, so that the executables filter can act on its list.
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    dialog->setOption(QFileDialog::HideNameFilterDetails, true);
    // Modal to the program's windows, not to the tray icon; the keyboard goes
    // back to the window it was modal to when it closes.
    MakeModalToProgram(dialog);
    if (mode == Mode::Open) {
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        dialog->setFileMode(QFileDialog::ExistingFile);
    } else {
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setFileMode(QFileDialog::AnyFile);
    }

    QStringList names;
    QList<bool> executables;
    for (const auto& [name, pattern] : ParseFilter(filter)) {
        const bool runnable = MeansExecutables(pattern);
        QString patterns = runnable ? QStringLiteral("*") : QString::fromStdString(pattern);
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        names << QString::fromStdString(name) + QStringLiteral(" (") + patterns.simplified() +
                     QStringLiteral(")");
        executables << runnable;
    }
    auto* proxy = new ExecutableFilter(dialog);
    if (!names.isEmpty()) {
        dialog->setNameFilters(names);
        dialog->setProxyModel(proxy);
        proxy->SetActive(executables.front());
        QObject::connect(dialog, &QFileDialog::filterSelected, proxy,
                         [proxy, names, executables](const QString& selected) {
                             const qsizetype index = names.indexOf(selected);
                             proxy->SetActive(index >= 0 && executables.at(index));
                         });
    }

    // Over the window it serves, not wherever the desktop puts a new window.
    if (owner != nullptr && owner->isVisible()) {
        dialog->adjustSize();
        const QRect over = owner->window()->frameGeometry();
        QRect place(QPoint(), dialog->size());
        place.moveCenter(over.center());
        if (const QScreen* screen = owner->screen()) {
            const QRect area = screen->availableGeometry();
            place.moveLeft(std::clamp(place.left(), area.left(), std::max(area.left(), area.right() - place.width())));
            place.moveTop(std::clamp(place.top(), area.top(), std::max(area.top(), area.bottom() - place.height())));
        }
        dialog->move(place.topLeft());
    }
    const bool accepted = dialog->exec() == QDialog::Accepted;
    if (!dialog) return {};
    const QStringList files = dialog->selectedFiles();
    delete dialog.data();
    if (!accepted || files.isEmpty()) return {};
    const QString chosen = files.front();
    if (mode == Mode::Save && !QFileInfo::exists(chosen)) {
        const auto answer = QMessageBox::question(
            owner, QString::fromStdString(title),
            QStringLiteral("%1 does not exist.\nDo you want to create it?").arg(chosen));
        if (answer != QMessageBox::Yes) return {};
    }
    return chosen.toStdString();
}

}  // namespace

std::vector<std::pair<std::string, std::string>> ParseFilter(const std::string& filter) {
    std::string text = filter;
    if (text.empty() || text.back() != '|') text += '|';
    std::vector<std::string> items;
    std::string item;
    for (char c : text) {
        if (c == '|') {
            items.push_back(item);
            item.clear();
        } else {
            item += c;
        }
    }
    std::vector<std::pair<std::string, std::string>> pairs;
    for (std::size_t i = 0; i + 1 < items.size(); i += 2) {
        // An empty name ends the list, as a double terminator would.
        if (items[i].empty()) break;
        pairs.emplace_back(items[i], items[i + 1]);
    }
    return pairs;
}

bool MeansExecutables(const std::string& pattern) {
#ifdef Q_OS_WIN
    (void)pattern;
    return false;
#else
    return QString::fromStdString(pattern).trimmed().compare(QStringLiteral("*.exe"),
                                                             Qt::CaseInsensitive) == 0;
#endif
}

std::string OpenFileDialog(QWidget* owner, const std::string& filter, const std::string& title,
                           const std::string& initialDir) {
    return RunDialog(Mode::Open, owner, filter, title, initialDir);
}

std::string SaveFileDialog(QWidget* owner, const std::string& filter, const std::string& title,
                           const std::string& initialDir) {
    return RunDialog(Mode::Save, owner, filter, title, initialDir);
}

}  // namespace MCDialog
