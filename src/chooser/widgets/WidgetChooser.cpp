#include "chooser/widgets/WidgetChooser.h"

#include "support/text/DateTimeText.h"

#include <QAbstractItemView>
#include <QAbstractProxyModel>
#include <QApplication>
#include <QCompleter>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QSplitter>
#include <QStyle>
#include <QTreeView>
#include <QWindow>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace cvl::chooser {

namespace {

// The size the chooser opens at, when the screen has room for it: wide enough for the name,
// size, type and date columns of a folder's listing.
constexpr QSize kChooserSize { 640, 480 };

// The roles of the window's Controls palette, by the names its colour properties have.
struct PaletteRole {
    const char* name;
    QPalette::ColorRole role;
};

constexpr PaletteRole kPaletteRoles[] = {
    { "window", QPalette::Window },
    { "windowText", QPalette::WindowText },
    { "base", QPalette::Base },
    { "alternateBase", QPalette::AlternateBase },
    { "text", QPalette::Text },
    { "button", QPalette::Button },
    { "buttonText", QPalette::ButtonText },
    { "brightText", QPalette::BrightText },
    { "highlight", QPalette::Highlight },
    { "highlightedText", QPalette::HighlightedText },
    { "light", QPalette::Light },
    { "midlight", QPalette::Midlight },
    { "mid", QPalette::Mid },
    { "dark", QPalette::Dark },
    { "shadow", QPalette::Shadow },
    { "placeholderText", QPalette::PlaceholderText },
    { "toolTipBase", QPalette::ToolTipBase },
    { "toolTipText", QPalette::ToolTipText },
    { "link", QPalette::Link },
};

// The widgets' palette in the colours the window gives its own controls, so the chooser reads as
// part of the app rather than in the desktop's (or Qt's light) colours. Roles the window did not
// give keep the application's.
QPalette paletteOf(const ChooserRequest& request)
{
    QPalette palette = QApplication::palette();
    for (const auto& [name, colour] : request.palette) {
        for (const PaletteRole& entry : kPaletteRoles) {
            if (name == QLatin1StringView(entry.name) && colour.isValid()) {
                palette.setColor(QPalette::All, entry.role, colour);
            }
        }
    }
    const QColor& selection = request.selectionColor;
    const QColor& selectedText = request.selectedTextColor;
    // A selected row in the colours the app selects text with, whether or not the chooser has the
    // keyboard's focus: the listing keeps its selection when the path field is typed into.
    if (selection.isValid() && selectedText.isValid()) {
        palette.setColor(QPalette::All, QPalette::Highlight, selection);
        palette.setColor(QPalette::All, QPalette::HighlightedText, selectedText);
    }
    // Controls that cannot be used now (the back button at the first folder) are drawn dimmed.
    const QColor dimmed = palette.color(QPalette::Active, QPalette::PlaceholderText);
    for (const QPalette::ColorRole role : { QPalette::WindowText, QPalette::Text, QPalette::ButtonText }) {
        palette.setColor(QPalette::Disabled, role, dimmed);
    }
    return palette;
}

// The columns of Qt's detailed listing.
enum ListingColumn { kNameColumn = 0, kSizeColumn = 1, kTypeColumn = 2, kDateColumn = 3 };

// The listing's texts that Qt writes in the system's language whatever the app's: an item's kind
// (Qt's own catalogues have no Spanish for it), its size and when it was last changed (written in
// the system's locale). Here they are in the app's language as the chooser opened in it.
class ChooserListing final : public QIdentityProxyModel {
public:
    ChooserListing(const ChooserRequest& request, QObject* parent)
        : QIdentityProxyModel(parent)
        , m_locale(request.localeName.isEmpty() ? QLocale() : QLocale(request.localeName))
        , m_folder(request.folderType)
        , m_plainFile(request.plainFileType)
        , m_fileOfType(request.fileTypePattern)
    {
    }

    QVariant data(const QModelIndex& index, int role) const override
    {
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        if (role != Qt::DisplayRole || files == nullptr || !index.isValid()) {
            return QIdentityProxyModel::data(index, role);
        }
        const QModelIndex item = mapToSource(index);
        switch (index.column()) {
        case kSizeColumn:
            return files->isDir(item) ? QString() : m_locale.formattedDataSize(files->size(item));
        case kTypeColumn:
            // The name is the first column's text: Qt reads a file's name from the index it is given.
            return files->isDir(item) ? m_folder : fileType(files->fileName(item.siblingAtColumn(kNameColumn)));
        case kDateColumn: {
            const QDateTime changed = files->lastModified(item);
            return changed.isValid() ? cvl::text::mediumDateShortTimeText(changed, m_locale) : QString();
        }
        default:
            return QIdentityProxyModel::data(index, role);
        }
    }

    // Texts as wide as the column's widest: it is made at least that wide.
    [[nodiscard]] QStringList widestTexts(int column) const
    {
        QStringList texts;
        if (column == kTypeColumn) {
            texts << m_folder << m_plainFile << fileType(u"set.json"_s);
        } else if (column == kDateColumn) {
            // Late in the evening of a two-digit day, in every month: the longest month name decides.
            for (int month = 1; month <= 12; ++month) {
                texts << cvl::text::mediumDateShortTimeText(QDateTime(QDate(2024, month, 28), QTime(22, 58)), m_locale);
            }
        }
        return texts;
    }

private:
    [[nodiscard]] QString fileType(const QString& name) const
    {
        const qsizetype dot = name.lastIndexOf(u'.');
        if (dot <= 0 || dot == name.size() - 1) {
            return m_plainFile;
        }
        const QString type = name.mid(dot + 1).toUpper();
        return m_fileOfType.contains(u"%1"_s) ? m_fileOfType.arg(type) : type;
    }

    QLocale m_locale;
    QString m_folder;
    QString m_plainFile;
    QString m_fileOfType;
};

// Widens each column of the detailed listing that is narrower than its title or than its widest
// text, so that none is cut ("Última modificación" is longer than the width Qt gives the column).
// A folder chooser lists only folders, which have no size: its size column is left out, so that in
// a chooser as narrow as the window the names keep that room ("Graves Into Gardens", not
// "Grave...rdens"). Set either way, as Qt brings back the columns a chooser was last left with.
void fitColumns(QFileDialog& dialog, const ChooserListing& listing, bool foldersOnly)
{
    auto* details = dialog.findChild<QTreeView*>(u"treeView"_s);
    if (details == nullptr) {
        return;
    }
    QHeaderView* header = details->header();
    header->setSectionHidden(kSizeColumn, foldersOnly);
    // The name takes what the other columns leave, so the date at the end is not pushed out of view.
    header->setStretchLastSection(false);
    header->setSectionResizeMode(kNameColumn, QHeaderView::Stretch);
    const QFontMetrics metrics(details->font());
    // Room for the cell's margins and the sort mark, as the header gives its own titles.
    const int margins = 2 * details->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header) + 8;
    for (int column = kNameColumn + 1; column < header->count(); ++column) {
        if (header->isSectionHidden(column)) {
            continue;
        }
        int wanted = header->sectionSizeHint(column);
        for (const QString& text : listing.widestTexts(column)) {
            wanted = std::max(wanted, metrics.horizontalAdvance(text) + margins);
        }
        if (header->sectionSize(column) < wanted) {
            header->resizeSection(column, wanted);
        }
    }
}

// Puts `text` above Qt's chooser as its heading, in the window's face at the size of a sheet's
// title. The chooser lays its widgets out in one grid, which moves down a row to make room.
void addHeading(QFileDialog& dialog, const QString& text)
{
    auto* grid = qobject_cast<QGridLayout*>(dialog.layout());
    if (grid == nullptr || text.isEmpty()) {
        return;
    }
    struct Placed {
        QLayoutItem* item;
        int row, column, rowSpan, columnSpan;
    };
    std::vector<Placed> placed;
    for (int index = 0; index < grid->count(); ++index) {
        Placed entry { grid->itemAt(index), 0, 0, 0, 0 };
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

// The ring around the chooser's control that has the keys (a toolbar button, New Folder, the list,
// the path field, Choose): Qt's widget style draws no focus on flat buttons, and little on the
// others in the window's dark colours, so a keyboard user could not tell where Tab had gone. It is
// a see-through widget over the chooser, following the focused control.
class ChooserFocusRing final : public QWidget {
public:
    ChooserFocusRing(QFileDialog& dialog, QColor colour)
        : QWidget(&dialog)
        , m_dialog(dialog)
        , m_colour(std::move(colour))
    {
        setObjectName(u"chooserFocusRing"_s);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        hide();
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { follow(now); });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_target
            && (event->type() == QEvent::Move || event->type() == QEvent::Resize || event->type() == QEvent::Show
                || event->type() == QEvent::Hide)) {
            place();
        }
        return false;
    }

    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(m_colour, kWidth));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(kWidth / 2, kWidth / 2, -kWidth / 2, -kWidth / 2), 4, 4);
    }

private:
    static constexpr qreal kWidth = 2;

    void follow(QWidget* now)
    {
        if (m_target != nullptr) {
            m_target->removeEventFilter(this);
        }
        m_target = now != nullptr && now != &m_dialog && m_dialog.isAncestorOf(now) ? now : nullptr;
        if (m_target != nullptr) {
            m_target->installEventFilter(this);
        }
        place();
    }

    void place()
    {
        if (m_target == nullptr || !m_target->isVisible()) {
            hide();
            return;
        }
        const QRect around(m_target->mapTo(&m_dialog, QPoint(0, 0)), m_target->size());
        setGeometry(around.adjusted(-2, -2, 2, 2));
        raise();
        show();
        update();
    }

    QFileDialog& m_dialog;
    QColor m_colour;
    QPointer<QWidget> m_target;
};

// Return in the path field with a folder typed in it opens that folder, as a file manager's
// location bar does: the user typing "/media/stems/" is on the way to a folder inside it, and
// Qt's folder chooser would choose the typed one at once. With the field empty, or naming the
// folder shown, Return chooses as before.
//
// While a path is typed key by key the field's completion list is up and has the keys. Qt hands
// Return there to the field behind every filter, and the field tells the chooser to choose. Here
// Return in the list takes the completion highlighted in it into the field, or with none
// highlighted does what Return in the field does: the list itself never chooses.
class TypedFolderOpener final : public QObject {
public:
    TypedFolderOpener(QFileDialog& dialog, QLineEdit& field)
        : QObject(&dialog)
        , m_dialog(dialog)
        , m_field(field)
    {
        setObjectName(u"chooserTypedFolderOpener"_s);
        m_field.installEventFilter(this);
        if (QCompleter* completer = m_field.completer()) {
            // Asking for the list makes it, with the completer's own filter; this one, put on
            // after, sees each key first.
            m_list = completer->popup();
            m_list->installEventFilter(this);
        }
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress) {
            return false;
        }
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) {
            return false;
        }
        if (watched == m_list && m_list != nullptr && m_list->isVisible()) {
            return takeCompletion(*key);
        }
        if (watched == &m_field) {
            return openTypedFolder();
        }
        return false;
    }

private:
    bool takeCompletion(const QKeyEvent& key)
    {
        const QModelIndex highlighted = m_list->currentIndex();
        m_list->hide();
        const QCompleter* completer = m_field.completer();
        const auto* matches
            = completer != nullptr ? qobject_cast<QAbstractProxyModel*>(completer->completionModel()) : nullptr;
        if (highlighted.isValid() && matches != nullptr) {
            m_field.setText(completer->pathFromIndex(matches->mapToSource(highlighted)));
            return true;
        }
        QKeyEvent again(key.type(), key.key(), key.modifiers(), key.text());
        QCoreApplication::sendEvent(&m_field, &again);
        return true;
    }

    bool openTypedFolder()
    {
        if (m_field.text().trimmed().isEmpty()) {
            return false;
        }
        // The chooser's own reading of the field: a typed path, or the names its completion wrote
        // back, resolved where the chooser resolves them.
        const QFileInfo folder(m_dialog.selectedFiles().value(0));
        if (!folder.isDir()
            || folder.canonicalFilePath() == QFileInfo(m_dialog.directory().absolutePath()).canonicalFilePath()) {
            return false;
        }
        m_dialog.setDirectory(folder.canonicalFilePath());
        m_field.clear();
        // The chooser writes the opened folder's name back once its listing has changed; left
        // there, the next Return would look for that name inside it.
        const QString name = folder.fileName();
        QMetaObject::invokeMethod(
            &m_field,
            [field = QPointer<QLineEdit>(&m_field), name] {
                if (field != nullptr && field->text() == name) {
                    field->clear();
                }
            },
            Qt::QueuedConnection);
        return true;
    }

    QFileDialog& m_dialog;
    QLineEdit& m_field;
    QPointer<QAbstractItemView> m_list;
};

// What only Qt's own chooser needs: the desktop's draws itself.
void fitWidgetChooser(QFileDialog& dialog, const ChooserRequest& request)
{
    const QColor& focus = request.focusColor;
    if (focus.isValid() && dialog.findChild<QWidget*>(u"chooserFocusRing"_s) == nullptr) {
        new ChooserFocusRing(dialog, focus);
    }
    dialog.setPalette(paletteOf(request));
    if (QFont face; !request.font.isEmpty() && face.fromString(request.font)) {
        dialog.setFont(face);
    }
    // The title as a heading too: without a window manager nothing else shows what is chosen.
    addHeading(dialog, dialog.windowTitle());
    auto* listing = new ChooserListing(request, &dialog);
    dialog.setProxyModel(listing);
    if (auto* path = dialog.findChild<QLineEdit*>(u"fileNameEdit"_s); path != nullptr
        && dialog.findChild<QObject*>(u"chooserTypedFolderOpener"_s, Qt::FindDirectChildrenOnly) == nullptr) {
        new TypedFolderOpener(dialog, *path);
    }
    if (auto* newFolder = dialog.findChild<QWidget*>(u"newFolderButton"_s)) {
        newFolder->setVisible(request.canCreateFolders);
    }
    if (request.foldersOnly) {
        // A folder chooser has one kind of item: the "type" row would only say "Directories".
        for (const QString& name : { u"fileTypeLabel"_s, u"fileTypeCombo"_s }) {
            if (auto* widget = dialog.findChild<QWidget*>(name)) {
                widget->setVisible(false);
            }
        }
    }

    // Over the middle of the window and no larger than it (nor than its screen): a chooser wider
    // than a narrow window would stand out of it, pushed against the screen's edge.
    QRect frame(QPoint(), kChooserSize);
    if (const QRect& over = request.windowGeometry; !over.isEmpty()) {
        frame.setSize(kChooserSize.boundedTo(over.size()));
        frame.moveCenter(over.center());
        const QScreen* screen = QGuiApplication::screenAt(over.center());
        if (screen == nullptr) {
            screen = QGuiApplication::primaryScreen();
        }
        if (screen != nullptr) {
            const QRect area = screen->availableGeometry();
            frame.setSize(frame.size().boundedTo(area.size()));
            frame.moveCenter(over.center());
            frame.moveLeft(std::clamp(frame.left(), area.left(), area.right() + 1 - frame.width()));
            frame.moveTop(std::clamp(frame.top(), area.top(), area.bottom() + 1 - frame.height()));
        }
        dialog.setGeometry(frame);
    } else {
        dialog.resize(frame.size());
    }
    // A chooser as narrow as the narrowest window gives the listing the whole width: the side list
    // only repeats the home folder and the computer, which the path bar reaches too. Where it is
    // shown, it is as wide as its names: Qt would bring back the width a chooser was last left at.
    auto* places = dialog.findChild<QAbstractItemView*>(u"sidebar"_s);
    auto* split = dialog.findChild<QSplitter*>(u"splitter"_s);
    if (places != nullptr && frame.width() < kChooserSize.width()) {
        places->setVisible(false);
    } else if (places != nullptr && split != nullptr && split->count() == 2) {
        const int names = places->sizeHintForColumn(0) + 2 * places->frameWidth() + 8;
        const int side = std::clamp(names, 100, frame.width() / 4);
        split->setSizes({ side, std::max(0, frame.width() - side) });
    }
    fitColumns(dialog, *listing, request.foldersOnly);
}

} // namespace

WidgetChooser::WidgetChooser(const ChooserRequest& request, QWindow* transientParent, QObject* parent)
    : QObject(parent)
{
    auto* dialog = new QFileDialog();
    m_dialog = dialog;
    dialog->setObjectName(u"fileChooser"_s);
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->setWindowTitle(request.title);
    if (request.foldersOnly) {
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly);
    } else {
        dialog->setFileMode(QFileDialog::ExistingFile);
        if (!request.nameFilters.isEmpty()) {
            dialog->setNameFilters(request.nameFilters);
        }
    }
    // Without folder creation, nothing in the chooser may rename or delete either.
    dialog->setOption(QFileDialog::ReadOnly, !request.canCreateFolders);
    if (!request.prompt.isEmpty()) {
        dialog->setLabelText(QFileDialog::Accept, request.prompt);
    }
    dialog->setDirectory(request.startFolder.isEmpty() ? QDir::homePath() : request.startFolder);
    if (transientParent != nullptr) {
        // Stays above the app's window; the desktop's chooser is told which window it belongs to.
        dialog->winId();
        dialog->windowHandle()->setTransientParent(transientParent);
    }
    // Qt builds its own chooser's widgets only when the desktop offers none.
    m_ownChooser = dialog->findChild<QWidget*>(u"fileNameEdit"_s) != nullptr;
    if (m_ownChooser) {
        fitWidgetChooser(*dialog, request);
    }
    m_request = request;

    connect(dialog, &QFileDialog::fileSelected, this, &WidgetChooser::chosen);
    connect(dialog, &QDialog::finished, this, [this] {
        close();
        Q_EMIT finished();
    });
}

WidgetChooser::~WidgetChooser()
{
    delete m_dialog.data();
}

QFileDialog* WidgetChooser::dialog() const
{
    return m_dialog.data();
}

void WidgetChooser::show()
{
    QFileDialog* dialog = m_dialog.data();
    if (dialog == nullptr) {
        return;
    }
    dialog->show();
    if (!m_ownChooser && dialog->findChild<QWidget*>(u"fileNameEdit"_s) != nullptr
        && !dialog->testAttribute(Qt::WA_DontShowOnScreen)) {
        // The desktop's chooser could not be shown after all, and Qt fell back to its own.
        fitWidgetChooser(*dialog, m_request);
    }
}

void WidgetChooser::raise()
{
    if (QFileDialog* dialog = m_dialog.data()) {
        dialog->raise();
        dialog->activateWindow();
    }
}

void WidgetChooser::close()
{
    if (QFileDialog* dialog = m_dialog.data()) {
        m_dialog.clear();
        disconnect(dialog, nullptr, this, nullptr);
        dialog->hide();
        dialog->deleteLater();
    }
}

} // namespace cvl::chooser
