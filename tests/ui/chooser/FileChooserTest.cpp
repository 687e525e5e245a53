// The folder and file chooser as the window's DialogPresenter shows it where the desktop offers no
// chooser of its own (offscreen: Qt's widget chooser), driven as a user would drive it. The app
// shows it through the chooser program; here the same widget chooser is shown in the test's own
// process (InProcessChoosers), from the request the app would tell the program.
#include "InProcessChoosers.h"
#include "common/TestSupport.h"
#include "platform/linux/LinuxBookmarkBackend.h"
#include "services/AppLanguage.h"
#include "services/L10n.h"
#include "services/LocalizationManager.h"
#include "services/QtTranslations.h"
#include "services/SecurityScopedPickers.h"
#include "support/settings/UserDefaults.h"
#include "ui/common/FileChooser.h"
#include "ui/common/QmlDialogService.h"
#include "testing/ui/QmlHarness.h"
#include "ui/common/WindowFocus.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

#include <gtest/gtest.h>

#include <cmath>

using namespace Qt::Literals::StringLiterals;
using cvl::ui::FileChooser;
using cvl::ui::QmlDialogService;
using cvl::ui::testing::QmlHarness;

namespace {

// A window like the app's: dark colours for the Controls, and the presenter.
const QByteArray kWindow = R"(
    import QtQuick
    import QtQuick.Controls
    import Corvalune.Common
    ApplicationWindow {
        width: 520; height: 700; visible: true
        font.family: "Inter"; font.pixelSize: 13
        palette.window: "#1f1f1f"; palette.windowText: "white"
        palette.base: "#171717"; palette.alternateBase: "#212121"; palette.text: "white"
        palette.button: "#333333"; palette.buttonText: "white"
        palette.highlight: "#00d084"; palette.highlightedText: "#050508"
        palette.placeholderText: "#808080"
        DialogPresenter { objectName: "presenter" }
    })";

// The service of a test: installed for QML while it lives, and awaited through the dialog seam
// as the objects it is handed to await it.
struct InstalledService
{
    QmlDialogService service {nullptr};
    DialogService& dialogs = service;
    InstalledService() { QmlDialogService::setInstance(&service); }
    ~InstalledService() { QmlDialogService::setInstance(nullptr); }
};

// The answer of one open panel, once given.
struct Answer
{
    std::optional<std::optional<QString>> result;
};

void ask(DialogService& dialogs, OpenPanelRequest request, Answer& into)
{
    [](DialogService& service, OpenPanelRequest shown, Answer& target) -> QCoro::Task<> {
        target.result = co_await service.runOpenPanel(std::move(shown));
    }(dialogs, std::move(request), into);
}

OpenPanelRequest folderRequest(const QString& directory)
{
    OpenPanelRequest request;
    request.canChooseDirectories = true;
    request.canChooseFiles = false;
    request.canCreateDirectories = true;
    request.prompt = u"Choose"_s;
    request.message = u"Choose the Output Folder"_s;
    request.directory = directory;
    return request;
}

template <typename Widget>
Widget* part(QFileDialog* dialog, const QString& name)
{
    return dialog != nullptr ? dialog->findChild<Widget*>(name) : nullptr;
}

QPushButton* acceptButton(QFileDialog* dialog)
{
    auto* box = part<QDialogButtonBox>(dialog, u"buttonBox"_s);
    return box != nullptr ? box->button(QDialogButtonBox::Open) : nullptr;
}

QPushButton* cancelButton(QFileDialog* dialog)
{
    auto* box = part<QDialogButtonBox>(dialog, u"buttonBox"_s);
    return box != nullptr ? box->button(QDialogButtonBox::Cancel) : nullptr;
}

// The list of the folder shown: the detail view or the list view, whichever is on show.
QAbstractItemView* listing(QFileDialog* dialog)
{
    auto* details = part<QAbstractItemView>(dialog, u"treeView"_s);
    return details != nullptr && details->isVisible() ? details : part<QAbstractItemView>(dialog, u"listView"_s);
}

// The contrast ratio of two colours as the web's accessibility guidelines reckon it (1 to 21).
double contrast(const QColor& a, const QColor& b)
{
    const auto luminance = [](const QColor& colour) {
        const auto channel = [](double value) {
            return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) + 0.0722 * channel(colour.blueF());
    };
    const double first = luminance(a);
    const double second = luminance(b);
    return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}

// The interface in `language` for as long as it lives, Qt's own texts included; the shared
// localisation is given back after.
class InterfaceIn
{
public:
    explicit InterfaceIn(const QString& language)
        : m_defaults(m_settings.filePath(u"defaults.json"_s))
        , m_localization(m_defaults, [] { return QStringList {u"en-US"_s}; }, LocalizationManager::bundledTables())
        , m_qtTexts(m_localization)
    {
        LocalizationManager::setShared(&m_localization);
        switchTo(language);
    }
    ~InterfaceIn() { LocalizationManager::setShared(nullptr); }

    // As the settings' language row does.
    void switchTo(const QString& language)
    {
        m_localization.setSelectedLanguage(language == u"es"_s ? AppLanguage::spanish : AppLanguage::english);
        m_localization.applyLanguage();
    }

private:
    QTemporaryDir m_settings;
    cvl::UserDefaults m_defaults;
    LocalizationManager m_localization;
    cvl::QtTranslations m_qtTexts;
};

class FileChooserTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        ASSERT_TRUE(m_harness.loadData(kWindow)) << m_harness.warnings().join(u'\n').toStdString();
    }

    QString folder(const QString& relative) const
    {
        const QString path = m_root.filePath(relative);
        QDir().mkpath(path);
        return QDir(path).canonicalPath();
    }

    // Asks for `request` and returns the chooser once it shows (null when none came).
    QFileDialog* show(OpenPanelRequest request, Answer& answer)
    {
        ask(m_installed.dialogs, std::move(request), answer);
        auto* chooser = m_harness.rootObject()->findChild<FileChooser*>(u"dialogPresenterChooser"_s);
        if (chooser == nullptr) {
            return nullptr;
        }
        cvl::test::spinUntil([&] { return m_choosers.dialog() != nullptr && m_choosers.dialog()->isVisible(); });
        return m_choosers.dialog();
    }

    // Waits until the folder's listing has been read and shows `count` rows.
    static bool listed(QFileDialog* dialog, int count)
    {
        return cvl::test::spinUntil([&] {
            QAbstractItemView* view = listing(dialog);
            return view != nullptr && view->model()->rowCount(view->rootIndex()) == count;
        });
    }

    static bool answered(const Answer& answer)
    {
        return cvl::test::spinUntil([&] { return answer.result.has_value(); });
    }

    InstalledService m_installed;
    cvl::ui::testing::InProcessChoosers m_choosers;
    QTemporaryDir m_root;
    QmlHarness m_harness;
};

TEST_F(FileChooserTest, AFolderRequestIsTitledLabelledAndReadableInTheWindowsColours)
{
    const QString output = folder(u"Output"_s);
    folder(u"Output/Easter"_s);
    Answer answer;
    QFileDialog* dialog = show(folderRequest(output), answer);
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(answer.result.has_value()) << "waits for the user";

    auto* heading = part<QLabel>(dialog, u"chooserHeading"_s);
    ASSERT_NE(heading, nullptr);
    EXPECT_TRUE(heading->isVisible());
    EXPECT_EQ(heading->text(), u"Choose the Output Folder"_s);
    EXPECT_EQ(dialog->windowTitle(), u"Choose the Output Folder"_s);
    ASSERT_NE(acceptButton(dialog), nullptr);
    EXPECT_EQ(acceptButton(dialog)->text(), u"Choose"_s);
    EXPECT_EQ(QDir(dialog->directory()).canonicalPath(), output);
    auto* path = part<QLineEdit>(dialog, u"fileNameEdit"_s);
    ASSERT_NE(path, nullptr);
    EXPECT_TRUE(path->isVisible()) << "a path can be typed without knowing any shortcut";
    auto* newFolder = part<QToolButton>(dialog, u"newFolderButton"_s);
    ASSERT_NE(newFolder, nullptr);
    EXPECT_TRUE(newFolder->isVisible());
    EXPECT_FALSE(part<QComboBox>(dialog, u"fileTypeCombo"_s)->isVisible()) << "a folder chooser has no type row";

    // The path bar and the listing are in the window's colours, light text on a dark ground.
    auto* pathBar = part<QComboBox>(dialog, u"lookInCombo"_s);
    ASSERT_NE(pathBar, nullptr);
    EXPECT_EQ(pathBar->palette().color(QPalette::Base), QColor(u"#171717"_s));
    for (const auto& [text, ground] : {std::pair {QPalette::Text, QPalette::Base},
                                       std::pair {QPalette::ButtonText, QPalette::Button},
                                       std::pair {QPalette::WindowText, QPalette::Window}}) {
        const QPalette colours = pathBar->palette();
        EXPECT_GT(colours.color(text).lightness() - colours.color(ground).lightness(), 150)
            << "role " << int(text) << " on " << int(ground);
    }
    const QPalette listColours = listing(dialog)->palette();
    EXPECT_GT(listColours.color(QPalette::Text).lightness() - listColours.color(QPalette::Base).lightness(), 150);

    // Without folder creation there is no New Folder button.
    QTest::keyClick(dialog, Qt::Key_Escape);
    ASSERT_TRUE(answered(answer));
    EXPECT_EQ(*answer.result, std::nullopt);
    OpenPanelRequest noCreation = folderRequest(output);
    noCreation.canCreateDirectories = false;
    Answer second;
    dialog = show(noCreation, second);
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(part<QToolButton>(dialog, u"newFolderButton"_s)->isVisible());
    QTest::mouseClick(cancelButton(dialog), Qt::LeftButton);
    ASSERT_TRUE(answered(second));
    EXPECT_EQ(*second.result, std::nullopt);
}

// Tab shows where it has gone: a ring goes round whichever control of the chooser has the keys,
// the flat toolbar buttons and New Folder included, and follows the keys from control to control.
TEST_F(FileChooserTest, TheControlWithTheKeysHasARing)
{
    Answer answer;
    QFileDialog* dialog = show(folderRequest(folder(u"Output"_s)), answer);
    ASSERT_NE(dialog, nullptr);
    auto* ring = dialog->findChild<QWidget*>(u"chooserFocusRing"_s);
    ASSERT_NE(ring, nullptr);
    ASSERT_TRUE(cvl::test::spinUntil([&] { return QGuiApplication::focusWindow() == dialog->windowHandle(); }));
    const auto ringsAround = [&](QWidget* control) {
        QCoreApplication::processEvents();
        const QRect shown(control->mapTo(dialog, QPoint(0, 0)), control->size());
        return ring->isVisible() && ring->geometry().contains(shown);
    };
    for (QWidget* control : { static_cast<QWidget*>(part<QToolButton>(dialog, u"newFolderButton"_s)),
             static_cast<QWidget*>(listing(dialog)), static_cast<QWidget*>(acceptButton(dialog)) }) {
        ASSERT_NE(control, nullptr);
        control->setFocus(Qt::TabFocusReason);
        EXPECT_TRUE(ringsAround(control)) << control->objectName().toStdString();
    }
    for (int tab = 0; tab < 8; ++tab) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        EXPECT_TRUE(ringsAround(focused)) << focused->metaObject()->className() << " " << focused->objectName().toStdString();
    }
    dialog->reject();
    ASSERT_TRUE(answered(answer));
}

TEST_F(FileChooserTest, OpenWithNothingSelectedChoosesTheFolderShown)
{
    struct Case
    {
        const char* name;
        QString folder;
        int rows;
    };
    const Case cases[] = {
        {"an empty folder", folder(u"Empty"_s), 0},
        {"a folder of folders", folder(u"Library"_s), 2},
    };
    folder(u"Library/Way Maker"_s);
    folder(u"Library/Gratitude"_s);
    for (const Case& c : cases) {
        Answer answer;
        QFileDialog* dialog = show(folderRequest(c.folder), answer);
        ASSERT_NE(dialog, nullptr) << c.name;
        ASSERT_TRUE(listed(dialog, c.rows)) << c.name;
        EXPECT_TRUE(acceptButton(dialog)->isEnabled()) << c.name;
        QTest::mouseClick(acceptButton(dialog), Qt::LeftButton);
        ASSERT_TRUE(answered(answer)) << c.name;
        EXPECT_EQ(*answer.result, std::optional<QString>(c.folder)) << c.name;
    }
}

// Return on a typed folder opens it, as a file manager's location bar does; Return again, with the
// field empty, chooses the folder shown. A typed file of a file request is chosen at once.
TEST_F(FileChooserTest, ATypedFolderIsOpenedWithReturnAndThenChosen)
{
    const QString start = folder(u"Start"_s);
    const QString elsewhere = folder(u"Elsewhere/Sunday"_s);
    folder(u"Elsewhere/Sunday/Way Maker"_s);
    Answer answer;
    QFileDialog* dialog = show(folderRequest(start), answer);
    ASSERT_NE(dialog, nullptr);
    auto* path = part<QLineEdit>(dialog, u"fileNameEdit"_s);
    ASSERT_NE(path, nullptr);
    // Pasted into the field (typing key by key offscreen lets the completion's popup take the focus,
    // and the chooser then rewrites the field from its listing; the running app was typed into).
    path->setFocus();
    path->setText(elsewhere + u'/');
    QTest::keyClick(path, Qt::Key_Return);
    EXPECT_FALSE(answered(answer)) << "opened, not chosen";
    EXPECT_EQ(dialog->directory().absolutePath(), elsewhere);
    QCoreApplication::processEvents();
    EXPECT_TRUE(path->text().isEmpty()) << path->text().toStdString();
    ASSERT_TRUE(listed(dialog, 1));

    // The folder shown, typed: chosen.
    path->setText(elsewhere);
    QTest::keyClick(path, Qt::Key_Return);
    ASSERT_TRUE(answered(answer));
    EXPECT_EQ(*answer.result, std::optional<QString>(elsewhere));
}

// Typed key by key, a path brings up the completion list over the field. Return there takes the
// highlighted completion into the field, or with none highlighted opens the typed folder as Return
// in the field does: the list never chooses.
TEST_F(FileChooserTest, ReturnInTheCompletionListTakesTheCompletionAndNeverChooses)
{
    const QString start = folder(u"Start"_s);
    const QString sunday = folder(u"Start/Sunday Morning"_s);
    folder(u"Start/Sunday Evening"_s);
    folder(u"Start/Sunday Morning/Way Maker"_s);
    Answer answer;
    QFileDialog* dialog = show(folderRequest(start), answer);
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(listed(dialog, 2));
    auto* path = part<QLineEdit>(dialog, u"fileNameEdit"_s);
    ASSERT_NE(path, nullptr);
    ASSERT_NE(path->completer(), nullptr);
    QAbstractItemView* popup = path->completer()->popup();
    const auto typeUntilTheListShows = [&](const QString& text) {
        path->setFocus();
        path->clear();
        QTest::keyClicks(path, text);
        return cvl::test::spinUntil([&] { return popup->isVisible(); });
    };

    // A completion highlighted by the arrows, taken with Return: in the field, the list gone.
    ASSERT_TRUE(typeUntilTheListShows(start + u"/Sun"_s));
    QTest::keyClick(popup, Qt::Key_Down);
    ASSERT_TRUE(popup->currentIndex().isValid());
    const QString highlighted = path->text();
    QTest::keyClick(popup, Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_FALSE(answer.result.has_value()) << "a completion is taken, not chosen";
    EXPECT_FALSE(popup->isVisible());
    EXPECT_TRUE(highlighted.contains(u"Sunday "_s)) << "written by the completion";
    EXPECT_EQ(path->text(), highlighted);
    EXPECT_EQ(dialog->directory().absolutePath(), start);

    // Nothing highlighted: the typed folder opens.
    ASSERT_TRUE(typeUntilTheListShows(sunday));
    ASSERT_FALSE(popup->currentIndex().isValid());
    QTest::keyClick(popup, Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_FALSE(answer.result.has_value()) << "opened, not chosen";
    EXPECT_FALSE(popup->isVisible());
    EXPECT_EQ(dialog->directory().absolutePath(), sunday);

    // Choose still chooses the folder shown.
    QTest::mouseClick(acceptButton(dialog), Qt::LeftButton);
    ASSERT_TRUE(answered(answer));
    EXPECT_EQ(*answer.result, std::optional<QString>(sunday));
}

TEST_F(FileChooserTest, NewFolderMakesAFolderInTheShownOneThatCanBeNamedAndChosen)
{
    const QString output = folder(u"Output"_s);
    Answer answer;
    QFileDialog* dialog = show(folderRequest(output), answer);
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(listed(dialog, 0));
    QTest::mouseClick(part<QToolButton>(dialog, u"newFolderButton"_s), Qt::LeftButton);
    ASSERT_TRUE(cvl::test::spinUntil([&] { return QDir(output).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size() == 1; }));

    // The new folder waits to be named, in an editor over its row.
    QAbstractItemView* view = listing(dialog);
    QLineEdit* editor = nullptr;
    ASSERT_TRUE(cvl::test::spinUntil([&] {
        for (auto* field : view->findChildren<QLineEdit*>()) {
            if (field->isVisible()) {
                editor = field;
            }
        }
        return editor != nullptr;
    }));
    editor->selectAll();
    QTest::keyClicks(editor, u"Easter 2026"_s);
    QTest::keyClick(editor, Qt::Key_Return);
    const QString easter = output + u"/Easter 2026"_s;
    ASSERT_TRUE(cvl::test::spinUntil([&] { return QFileInfo(easter).isDir(); }));

    QTest::mouseClick(acceptButton(dialog), Qt::LeftButton);
    ASSERT_TRUE(answered(answer));
    EXPECT_EQ(*answer.result, std::optional<QString>(easter));
}

TEST_F(FileChooserTest, EachRequestOpensAtItsOwnFolderWithNothingSelected)
{
    const QString music = folder(u"Music"_s);
    const QString stems = folder(u"Music/Stems Library"_s);
    const QString output = folder(u"Projects"_s);

    // The stems library is chosen by selecting it in its parent.
    Answer first;
    QFileDialog* dialog = show(folderRequest(music), first);
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(listed(dialog, 1));
    QAbstractItemView* view = listing(dialog);
    const QRect row = view->visualRect(view->model()->index(0, 0, view->rootIndex()));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, row.center());
    EXPECT_EQ(part<QLineEdit>(dialog, u"fileNameEdit"_s)->text(), u"Stems Library"_s);
    QTest::mouseClick(acceptButton(dialog), Qt::LeftButton);
    ASSERT_TRUE(answered(first));
    EXPECT_EQ(*first.result, std::optional<QString>(stems));

    // The next request starts where it asks, and "Choose" at once takes that folder, not the last pick.
    struct Case
    {
        const char* name;
        std::optional<QString> asked;
        QString opened;
    };
    const Case cases[] = {
        {"its own folder", output, output},
        {"a folder that is gone", output + u"/Old/Deeper"_s, output},
        {"no folder", std::nullopt, QDir(QDir::homePath()).canonicalPath()},
    };
    for (const Case& c : cases) {
        OpenPanelRequest request = folderRequest(QString());
        request.directory = c.asked;
        Answer answer;
        dialog = show(request, answer);
        ASSERT_NE(dialog, nullptr) << c.name;
        EXPECT_EQ(QDir(dialog->directory()).canonicalPath(), c.opened) << c.name;
        EXPECT_EQ(part<QLineEdit>(dialog, u"fileNameEdit"_s)->text(), QString()) << c.name;
        QTest::mouseClick(acceptButton(dialog), Qt::LeftButton);
        ASSERT_TRUE(answered(answer)) << c.name;
        EXPECT_EQ(*answer.result, std::optional<QString>(c.opened)) << c.name;
    }
}

TEST_F(FileChooserTest, AFileRequestChoosesAFileOfItsTypes)
{
    const QString manifests = folder(u"Manifests"_s);
    QFile(manifests + u"/set.json"_s).open(QIODevice::WriteOnly);
    QFile(manifests + u"/notes.txt"_s).open(QIODevice::WriteOnly);
    OpenPanelRequest request;
    request.canChooseDirectories = false;
    request.canChooseFiles = true;
    request.prompt = u"Choose"_s;
    request.directory = manifests;
    request.allowedFileExtensions = {u"json"_s};
    Answer answer;
    QFileDialog* dialog = show(request, answer);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
    EXPECT_EQ(dialog->nameFilters(), QStringList {u"Files (*.json)"_s});
    ASSERT_TRUE(listed(dialog, 1)) << "only the JSON file is listed";
    EXPECT_FALSE(part<QToolButton>(dialog, u"newFolderButton"_s)->isVisible());

    auto* path = part<QLineEdit>(dialog, u"fileNameEdit"_s);
    QTest::keyClicks(path, u"set.json"_s);
    QTest::keyClick(path, Qt::Key_Return);
    ASSERT_TRUE(answered(answer));
    EXPECT_EQ(*answer.result, std::optional<QString>(manifests + u"/set.json"_s));
}

TEST_F(FileChooserTest, SpeaksTheAppsLanguageAndFollowsItsChanges)
{
    QTemporaryDir settings;
    cvl::UserDefaults defaults(settings.filePath(u"defaults.json"_s));
    LocalizationManager localization(defaults, [] { return QStringList {u"en-US"_s}; },
                                     LocalizationManager::bundledTables());
    LocalizationManager::setShared(&localization);
    localization.setSelectedLanguage(AppLanguage::spanish);
    localization.applyLanguage();
    cvl::QtTranslations qtTexts(localization);
    ASSERT_EQ(qtTexts.installedLanguage(), u"es"_s) << "Qt's Spanish catalogue (qt6-translations-l10n) is installed";

    const QString manifests = folder(u"Manifests"_s);
    OpenPanelRequest request;
    request.canChooseDirectories = false;
    request.canChooseFiles = true;
    request.prompt = L10n::string(u"common.choose"_s);
    request.directory = manifests;
    request.allowedFileExtensions = {u"json"_s};
    Answer answer;
    QFileDialog* dialog = show(request, answer);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(acceptButton(dialog)->text(), u"Elegir"_s);
    EXPECT_EQ(cancelButton(dialog)->text(), u"Cancelar"_s);
    EXPECT_EQ(part<QLabel>(dialog, u"lookInLabel"_s)->text(), u"Ver en:"_s);
    EXPECT_EQ(part<QToolButton>(dialog, u"toParentButton"_s)->toolTip(), u"Directorio superior"_s);
    EXPECT_EQ(dialog->nameFilters(), QStringList {u"Archivos (*.json)"_s});
    QTest::mouseClick(cancelButton(dialog), Qt::LeftButton);
    ASSERT_TRUE(answered(answer));

    // Back in English, Qt's own texts are English again.
    localization.setSelectedLanguage(AppLanguage::english);
    localization.applyLanguage();
    EXPECT_EQ(qtTexts.installedLanguage(), QString());
    request.prompt = L10n::string(u"common.choose"_s);
    Answer english;
    dialog = show(request, english);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(cancelButton(dialog)->text(), u"Cancel"_s);
    EXPECT_EQ(part<QLabel>(dialog, u"lookInLabel"_s)->text(), u"Look in:"_s);
    EXPECT_EQ(dialog->nameFilters(), QStringList {u"Files (*.json)"_s});
    QTest::mouseClick(cancelButton(dialog), Qt::LeftButton);
    ASSERT_TRUE(answered(english));
    LocalizationManager::setShared(nullptr);
}

// The chooser opens over the middle of the window and within it: a narrow window's chooser is no
// wider than the window, and does not stand out of it against the screen's edge.
TEST_F(FileChooserTest, OpensCentredOverTheWindowAndWithinIt)
{
    const QString output = folder(u"Output"_s);
    for (const QRect& placed : {QRect(140, 20, 480, 560), QRect(20, 30, 760, 540), QRect(300, 10, 480, 560)}) {
        SCOPED_TRACE(QStringLiteral("%1x%2+%3+%4").arg(placed.width()).arg(placed.height()).arg(placed.x()).arg(placed.y()).toStdString());
        m_harness.window()->setGeometry(placed);
        ASSERT_TRUE(cvl::test::spinUntil([&] { return m_harness.window()->geometry() == placed; }));
        Answer answer;
        QFileDialog* dialog = show(folderRequest(output), answer);
        ASSERT_NE(dialog, nullptr);
        const QRect shown = dialog->geometry();
        EXPECT_LE(std::abs(shown.center().x() - placed.center().x()), 1) << shown.x() << "," << shown.y();
        EXPECT_LE(std::abs(shown.center().y() - placed.center().y()), 1) << shown.x() << "," << shown.y();
        EXPECT_TRUE(placed.contains(shown)) << shown.width() << "x" << shown.height() << "+" << shown.x() << "+" << shown.y();
        QTest::keyClick(dialog, Qt::Key_Escape);
        ASSERT_TRUE(answered(answer));
    }
}

// A folder chooser as narrow as the narrowest window gives its names the room a size column would
// take (folders have none): each song's folder is read whole. A file chooser keeps its sizes.
TEST_F(FileChooserTest, AFolderChooserAsNarrowAsTheWindowShowsWholeFolderNames)
{
    const QString library = folder(u"Library"_s);
    const QStringList songs {u"Graves Into Gardens (Live)"_s, u"Raise a Hallelujah"_s, u"Goodness of God"_s};
    for (const QString& song : songs) {
        folder(u"Library/"_s + song);
    }
    QFile notes(library + u"/notes.txt"_s);
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.close();
    const QRect narrow(140, 20, 480, 560);
    m_harness.window()->setGeometry(narrow);
    ASSERT_TRUE(cvl::test::spinUntil([&] { return m_harness.window()->geometry() == narrow; }));

    Answer answer;
    QFileDialog* dialog = show(folderRequest(library), answer);
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(listed(dialog, 3));
    auto* details = part<QTreeView>(dialog, u"treeView"_s);
    ASSERT_NE(details, nullptr);
    ASSERT_TRUE(details->isVisible());
    EXPECT_TRUE(details->header()->isSectionHidden(1)) << "folders have no size";
    const QAbstractItemModel* rows = details->model();
    for (int row = 0; row < rows->rowCount(details->rootIndex()); ++row) {
        const QModelIndex name = rows->index(row, 0, details->rootIndex());
        const QRect cell = details->visualRect(name);
        // The icon and its gap come before the name.
        const int room = cell.width() - details->iconSize().width() - 12;
        EXPECT_GE(room, details->fontMetrics().horizontalAdvance(name.data().toString()))
            << name.data().toString().toStdString();
    }
    QTest::keyClick(dialog, Qt::Key_Escape);
    ASSERT_TRUE(answered(answer));

    OpenPanelRequest files;
    files.canChooseDirectories = false;
    files.canChooseFiles = true;
    files.directory = library;
    Answer second;
    dialog = show(files, second);
    ASSERT_NE(dialog, nullptr);
    details = part<QTreeView>(dialog, u"treeView"_s);
    ASSERT_NE(details, nullptr);
    EXPECT_FALSE(details->header()->isSectionHidden(1)) << "a file's size is shown";
    QTest::keyClick(dialog, Qt::Key_Escape);
    ASSERT_TRUE(answered(second));
}

// A selected row is drawn in the app's selection colours, light text on a dark green, whether the
// listing has the keyboard's focus or the path field has it.
TEST_F(FileChooserTest, ASelectedRowIsReadableInTheAppsSelectionColours)
{
    const QString music = folder(u"Music"_s);
    folder(u"Music/Worship Stems"_s);
    auto* chooser = m_harness.rootObject()->findChild<FileChooser*>(u"dialogPresenterChooser"_s);
    ASSERT_NE(chooser, nullptr);
    const QColor selection = chooser->property("selectionColor").value<QColor>();
    const QColor selectedText = chooser->property("selectedTextColor").value<QColor>();
    ASSERT_TRUE(selection.isValid() && selectedText.isValid()) << "the presenter hands the theme's colours in";
    EXPECT_NE(selection, QColor(u"#00d084"_s)) << "not the window's bright accent";
    EXPECT_GE(contrast(selection, selectedText), 4.5);

    Answer answer;
    QFileDialog* dialog = show(folderRequest(music), answer);
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(listed(dialog, 1));
    QAbstractItemView* view = listing(dialog);
    const QModelIndex row = view->model()->index(0, 0, view->rootIndex());
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, view->visualRect(row).center());
    ASSERT_TRUE(view->selectionModel()->isSelected(row));
    for (const bool listingHasFocus : {true, false}) {
        SCOPED_TRACE(listingHasFocus ? "listing focused" : "path field focused");
        (listingHasFocus ? static_cast<QWidget*>(view) : part<QLineEdit>(dialog, u"fileNameEdit"_s))->setFocus();
        QCoreApplication::processEvents();
        for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
            EXPECT_EQ(view->palette().color(group, QPalette::Highlight), selection);
            EXPECT_EQ(view->palette().color(group, QPalette::HighlightedText), selectedText);
        }
        // The row is painted in it: its ground in the middle of its empty end.
        const QImage drawn = view->viewport()->grab().toImage();
        const QRect cell = view->visualRect(row);
        const QColor ground = drawn.pixelColor(cell.right() - 4, cell.center().y());
        EXPECT_LE(std::abs(ground.green() - selection.green()) + std::abs(ground.red() - selection.red()), 12)
            << ground.name().toStdString();
    }
    QTest::keyClick(dialog, Qt::Key_Escape);
    ASSERT_TRUE(answered(answer));
}

// After the app is switched to Spanish, a chooser's listing speaks it too: the kind of each item,
// its date with the month's Spanish name, and column titles that are not cut.
TEST_F(FileChooserTest, TheListingFollowsALanguageSwitch)
{
    const QString library = folder(u"Library"_s);
    folder(u"Library/Way Maker"_s);
    QFile manifest(library + u"/set.json"_s);
    ASSERT_TRUE(manifest.open(QIODevice::WriteOnly));
    manifest.write("{}");
    // Written out first: the bytes a close flushes would stamp the file with the time of the run.
    ASSERT_TRUE(manifest.flush());
    ASSERT_TRUE(manifest.setFileTime(QDateTime(QDate(2025, 12, 15), QTime(10, 30)), QFileDevice::FileModificationTime));
    manifest.close();

    InterfaceIn app(u"en"_s);
    const struct
    {
        QString language;
        QString folderType;
        QString fileType;
        QString month;
    } cases[] = {
        {u"en"_s, u"Folder"_s, u"JSON File"_s, u"Dec"_s},
        {u"es"_s, u"Carpeta"_s, u"Archivo JSON"_s, u"dic"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language.toStdString());
        app.switchTo(c.language);
        OpenPanelRequest request;
        request.canChooseDirectories = false;
        request.canChooseFiles = true;
        request.directory = library;
        Answer answer;
        QFileDialog* dialog = show(request, answer);
        ASSERT_NE(dialog, nullptr);
        auto* details = part<QTreeView>(dialog, u"treeView"_s);
        ASSERT_NE(details, nullptr);
        // The detailed listing, as its button shows it.
        QTest::mouseClick(part<QToolButton>(dialog, u"detailModeButton"_s), Qt::LeftButton);
        ASSERT_TRUE(details->isVisible());
        ASSERT_TRUE(listed(dialog, 2));
        const QAbstractItemModel* rows = details->model();
        const QModelIndex root = details->rootIndex();
        QStringList types;
        QString fileDate;
        for (int row = 0; row < rows->rowCount(root); ++row) {
            types.append(rows->index(row, 2, root).data().toString());
            if (rows->index(row, 0, root).data().toString() == u"set.json"_s) {
                ASSERT_TRUE(cvl::test::spinUntil([&] { return !rows->index(row, 3, root).data().toString().isEmpty(); }));
                fileDate = rows->index(row, 3, root).data().toString();
            }
        }
        types.sort();
        QStringList expected {c.folderType, c.fileType};
        expected.sort();
        EXPECT_EQ(types, expected);
        EXPECT_TRUE(fileDate.contains(c.month)) << fileDate.toStdString();
        EXPECT_TRUE(fileDate.contains(u"15"_s)) << fileDate.toStdString();

        // Every column shows its whole title, and the dates are not pushed out of view.
        QHeaderView* header = details->header();
        const QFontMetrics metrics(header->font());
        for (int column = 0; column < header->count(); ++column) {
            const QString title = rows->headerData(column, Qt::Horizontal).toString();
            EXPECT_GE(header->sectionSize(column), metrics.horizontalAdvance(title) + 8) << title.toStdString();
        }
        EXPECT_GE(header->sectionSize(3), details->fontMetrics().horizontalAdvance(fileDate) + 8);
        EXPECT_LE(header->sectionViewportPosition(3) + header->sectionSize(3), details->viewport()->width());
        QTest::keyClick(dialog, Qt::Key_Escape);
        ASSERT_TRUE(answered(answer));
    }
}

// A chooser asked for without a message, as the playback screen's pickers ask, is titled with what
// it chooses in the app's language, never with Qt's own "Find Directory", and shows it as its heading.
TEST_F(FileChooserTest, AChooserWithoutAMessageIsTitledByWhatItChooses)
{
    InterfaceIn app(u"en"_s);
    const QString start = folder(u"Stems"_s);
    cvl::UserDefaults pickerDefaults { QString() };
    cvl::LinuxBookmarkBackend pickerBookmarks;
    auto* chooser = m_harness.rootObject()->findChild<FileChooser*>(u"dialogPresenterChooser"_s);
    ASSERT_NE(chooser, nullptr);
    const struct
    {
        QString language;
        bool folder;
        QString title;
    } cases[] = {
        {u"en"_s, true, u"Choose a Folder"_s},
        {u"es"_s, true, u"Elige una carpeta"_s},
        {u"en"_s, false, u"Choose a File"_s},
        {u"es"_s, false, u"Elige un archivo"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((c.language + u' ' + c.title).toStdString());
        app.switchTo(c.language);
        std::optional<std::optional<QString>> picked;
        [](SecurityScopedPickerStores stores, DialogService& dialogs, bool folder, QString from,
            std::optional<std::optional<QString>>& into) -> QCoro::Task<> {
            if (folder) {
                into = co_await pickSecurityScopedFolder(stores, dialogs, std::move(from), std::nullopt);
            } else {
                QStringList types {u"json"_s};
                into = co_await pickSecurityScopedFile(stores, dialogs, std::move(types), from + u"/set.json"_s, std::nullopt);
            }
        }({ pickerDefaults, pickerBookmarks }, m_installed.dialogs, c.folder, start, picked);
        ASSERT_TRUE(cvl::test::spinUntil(
            [&] { return m_choosers.dialog() != nullptr && m_choosers.dialog()->isVisible(); }));
        QFileDialog* dialog = m_choosers.dialog();
        EXPECT_EQ(dialog->windowTitle(), c.title);
        auto* heading = part<QLabel>(dialog, u"chooserHeading"_s);
        ASSERT_NE(heading, nullptr) << "a window without a title bar shows it too";
        EXPECT_EQ(heading->text(), c.title);
        QTest::keyClick(dialog, Qt::Key_Escape);
        ASSERT_TRUE(cvl::test::spinUntil([&] { return picked.has_value(); }));
        EXPECT_EQ(*picked, std::nullopt);
    }
}

TEST_F(FileChooserTest, AWindowThatGoesAwayClosesItsChooserAndAnswersNothing)
{
    Answer answer;
    QPointer<QFileDialog> dialog = show(folderRequest(folder(u"Output"_s)), answer);
    ASSERT_NE(dialog, nullptr);
    m_harness.loadData("import QtQuick\nItem {}");
    ASSERT_TRUE(answered(answer));
    EXPECT_EQ(*answer.result, std::nullopt);
    EXPECT_TRUE(cvl::test::spinUntil([&] { return dialog == nullptr; }));
}

// The chooser is a window of its own and takes the keys; without a window manager nothing gives
// them back when it closes. The app's window asks for them, whichever way the chooser was left.
TEST_F(FileChooserTest, TheWindowTakesTheKeysBackWhenItsChooserCloses)
{
    QList<QWindow*> asked;
    const QMetaObject::Connection recording = QObject::connect(cvl::ui::WindowFocus::instance(),
        &cvl::ui::WindowFocus::requested, [&asked](QWindow* window) { asked.append(window); });
    const QString output = folder(u"Output"_s);
    for (const bool choosing : { true, false }) {
        SCOPED_TRACE(choosing ? "chosen" : "cancelled");
        asked.clear();
        Answer answer;
        QFileDialog* dialog = show(folderRequest(output), answer);
        ASSERT_NE(dialog, nullptr);
        ASSERT_TRUE(cvl::test::spinUntil([&] { return QGuiApplication::focusWindow() == dialog->windowHandle(); }));
        QTest::mouseClick(choosing ? acceptButton(dialog) : cancelButton(dialog), Qt::LeftButton);
        ASSERT_TRUE(answered(answer));
        EXPECT_TRUE(cvl::test::spinUntil([&] { return QGuiApplication::focusWindow() == m_harness.window(); }));
        EXPECT_EQ(asked, QList<QWindow*> { m_harness.window() });
    }
    QObject::disconnect(recording);
}

} // namespace
