#include "ui/common/FileChooser.h"

#include "support/log/Logger.h"
#include "ui/common/QmlDialogService.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace cvl::ui {

namespace {

const Logger& chooserLog()
{
    static const Logger logger(u"Dialogs"_s);
    return logger;
}

// The size the chooser opens at, when the screen has room for it: wide enough for the name,
// size, type and date columns of a folder's listing.
constexpr QSize kChooserSize {640, 480};

// The window's palette is a Controls Palette object with one colour property per role.
struct PaletteRole
{
    const char* name;
    QPalette::ColorRole role;
};

constexpr PaletteRole kPaletteRoles[] = {
    {"window", QPalette::Window},
    {"windowText", QPalette::WindowText},
    {"base", QPalette::Base},
    {"alternateBase", QPalette::AlternateBase},
    {"text", QPalette::Text},
    {"button", QPalette::Button},
    {"buttonText", QPalette::ButtonText},
    {"brightText", QPalette::BrightText},
    {"highlight", QPalette::Highlight},
    {"highlightedText", QPalette::HighlightedText},
    {"light", QPalette::Light},
    {"midlight", QPalette::Midlight},
    {"mid", QPalette::Mid},
    {"dark", QPalette::Dark},
    {"shadow", QPalette::Shadow},
    {"placeholderText", QPalette::PlaceholderText},
    {"toolTipBase", QPalette::ToolTipBase},
    {"toolTipText", QPalette::ToolTipText},
    {"link", QPalette::Link},
};

// The widgets' palette in the colours the window gives its own controls, so the chooser reads as
// part of the app rather than in the desktop's (or Qt's light) colours. A window without a
// palette of its own leaves the application's.
QPalette paletteOf(const QQuickWindow* window)
{
    QPalette palette = QApplication::palette();
    const QObject* colours = window != nullptr ? window->property("palette").value<QObject*>() : nullptr;
    if (colours == nullptr) {
        return palette;
    }
    for (const PaletteRole& entry : kPaletteRoles) {
        const QColor colour = colours->property(entry.name).value<QColor>();
        if (colour.isValid()) {
            palette.setColor(QPalette::All, entry.role, colour);
        }
    }
    // Controls that cannot be used now (the back button at the first folder) are drawn dimmed.
    const QColor dimmed = palette.color(QPalette::Active, QPalette::PlaceholderText);
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        palette.setColor(QPalette::Disabled, role, dimmed);
    }
    return palette;
}

// The folder a chooser opens at: the request's, or the nearest folder above it that still exists
// (a library moved away leaves the user next to where it was), else home.
QString startFolder(const DialogRequest& request)
{
    QString folder = request.directory().toLocalFile();
    while (!folder.isEmpty()) {
        if (QFileInfo(folder).isDir()) {
            return folder;
        }
        const QString parent = QFileInfo(folder).path();
        if (parent == folder) {
            break;
        }
        folder = parent;
    }
    return QDir::homePath();
}

// Puts `text` above Qt's chooser as its heading, in the window's face at the size of a sheet's
// title. The chooser lays its widgets out in one grid, which moves down a row to make room.
void addHeading(QFileDialog& dialog, const QString& text)
{
    auto* grid = qobject_cast<QGridLayout*>(dialog.layout());
    if (grid == nullptr || text.isEmpty()) {
        return;
    }
    struct Placed
    {
        QLayoutItem* item;
        int row, column, rowSpan, columnSpan;
    };
    std::vector<Placed> placed;
    for (int index = 0; index < grid->count(); ++index) {
        Placed entry {grid->itemAt(index), 0, 0, 0, 0};
        grid->getItemPosition(index, &entry.row, &entry.column, &entry.rowSpan, &entry.columnSpan);
        placed.push_back(entry);
    }
    std::vector<int> stretches;
    for (int row = 0; row < grid->rowCount(); ++row) {
        stretches.push_back(grid->rowStretch(row));
    }
    while (grid->count() > 0) {
        grid->takeAt(0);
    }
    for (const Placed& entry : placed) {
        grid->addItem(entry.item, entry.row + 1, entry.column, entry.rowSpan, entry.columnSpan);
    }
    for (int row = 0; row < int(stretches.size()); ++row) {
        grid->setRowStretch(row + 1, stretches[size_t(row)]);
    }
    grid->setRowStretch(0, 0);

    auto* heading = new QLabel(text, &dialog);
    heading->setObjectName(u"chooserHeading"_s);
    heading->setTextFormat(Qt::PlainText);
    heading->setWordWrap(true);
    QFont font = dialog.font();
    font.setPixelSize(15);
    font.setWeight(QFont::DemiBold);
    heading->setFont(font);
    heading->setContentsMargins(0, 0, 0, 4);
    grid->addWidget(heading, 0, 0, 1, grid->columnCount());
}

// What only Qt's own chooser needs: the desktop's draws itself.
void fitWidgetChooser(QFileDialog& dialog, const DialogRequest& request, const QQuickWindow* window)
{
    dialog.setPalette(paletteOf(window));
    if (window != nullptr) {
        const QVariant font = window->property("font");
        if (font.canConvert<QFont>()) {
            dialog.setFont(font.value<QFont>());
        }
    }
    addHeading(dialog, request.message());
    if (auto* newFolder = dialog.findChild<QWidget*>(u"newFolderButton"_s)) {
        newFolder->setVisible(request.canCreateDirectories());
    }
    if (request.choosesDirectories()) {
        // A folder chooser has one kind of item: the "type" row would only say "Directories".
        for (const QString& name : {u"fileTypeLabel"_s, u"fileTypeCombo"_s}) {
            if (auto* widget = dialog.findChild<QWidget*>(name)) {
                widget->setVisible(false);
            }
        }
    }

    QRect frame(QPoint(), kChooserSize);
    if (window != nullptr && window->screen() != nullptr) {
        // Over the middle of the window, on its screen.
        const QRect area = window->screen()->availableGeometry();
        frame.setSize(kChooserSize.boundedTo(area.size()));
        frame.moveCenter(window->geometry().center());
        frame.moveLeft(std::clamp(frame.left(), area.left(), area.right() + 1 - frame.width()));
        frame.moveTop(std::clamp(frame.top(), area.top(), area.bottom() + 1 - frame.height()));
        dialog.setGeometry(frame);
    } else {
        dialog.resize(frame.size());
    }
}

} // namespace

FileChooser::FileChooser(QObject* parent)
    : QObject(parent)
{
}

FileChooser::~FileChooser()
{
    // A chooser never outlives the presenter that asked for it.
    delete m_dialog.data();
}

bool FileChooser::available()
{
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

QFileDialog* FileChooser::dialog() const
{
    return m_dialog.data();
}

void FileChooser::present(DialogRequest* request, QQuickItem* over)
{
    close();
    if (request == nullptr || request->isAnswered()) {
        return;
    }
    if (!available()) {
        chooserLog().error(u"[dialogs] no widgets to show a chooser with; open panel answered as cancelled"_s);
        request->cancel();
        return;
    }
    m_request = request;
    QQuickWindow* window = over != nullptr ? over->window() : nullptr;

    auto* dialog = new QFileDialog();
    m_dialog = dialog;
    dialog->setObjectName(u"fileChooser"_s);
    dialog->setWindowModality(Qt::ApplicationModal);
    if (!request->message().isEmpty()) {
        dialog->setWindowTitle(request->message());
    }
    if (request->choosesDirectories()) {
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly);
    } else {
        dialog->setFileMode(QFileDialog::ExistingFile);
        if (!request->nameFilters().isEmpty()) {
            dialog->setNameFilters(request->nameFilters());
        }
    }
    // Without folder creation, nothing in the chooser may rename or delete either.
    dialog->setOption(QFileDialog::ReadOnly, !request->canCreateDirectories());
    if (!request->prompt().isEmpty()) {
        dialog->setLabelText(QFileDialog::Accept, request->prompt());
    }
    dialog->setDirectory(startFolder(*request));
    if (window != nullptr) {
        // Stays above the window; the desktop's chooser is told which window it belongs to.
        dialog->winId();
        dialog->windowHandle()->setTransientParent(window);
    }
    // Qt builds its own chooser's widgets only when the desktop offers none.
    const bool ownChooser = dialog->findChild<QWidget*>(u"fileNameEdit"_s) != nullptr;
    if (ownChooser) {
        fitWidgetChooser(*dialog, *request, window);
    }

    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString& path) {
        if (m_request != nullptr) {
            m_request->choose(QUrl::fromLocalFile(path));
        }
    });
    connect(dialog, &QDialog::finished, this, [this] {
        if (m_request != nullptr) {
            m_request->cancel();
        }
        close();
    });
    connect(request, &DialogRequest::answered, this, &FileChooser::close);
    dialog->show();
    if (!ownChooser && dialog->findChild<QWidget*>(u"fileNameEdit"_s) != nullptr
        && !dialog->testAttribute(Qt::WA_DontShowOnScreen)) {
        // The desktop's chooser could not be shown after all, and Qt fell back to its own.
        fitWidgetChooser(*dialog, *request, window);
    }
}

void FileChooser::close()
{
    if (m_request != nullptr) {
        disconnect(m_request, nullptr, this, nullptr);
        m_request.clear();
    }
    if (QFileDialog* dialog = m_dialog.data()) {
        m_dialog.clear();
        disconnect(dialog, nullptr, this, nullptr);
        dialog->hide();
        dialog->deleteLater();
    }
}

} // namespace cvl::ui
