// The folder and file chooser as the window's DialogPresenter shows it where the desktop offers no
// chooser of its own (offscreen: Qt's widget chooser), driven as a user would drive it.
#include "common/TestSupport.h"
#include "services/AppLanguage.h"
#include "services/L10n.h"
#include "services/LocalizationManager.h"
#include "services/QtTranslations.h"
#include "support/settings/UserDefaults.h"
#include "ui/common/FileChooser.h"
#include "ui/common/QmlDialogService.h"
#include "testing/ui/QmlHarness.h"
#include "ui/common/WindowFocus.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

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

struct InstalledService
{
    QmlDialogService service {nullptr};
    InstalledService()
    {
        QmlDialogService::setInstance(&service);
        DialogService::setShared(&service);
    }
    ~InstalledService()
    {
        DialogService::setShared(nullptr);
        QmlDialogService::setInstance(nullptr);
    }
};

// The answer of one open panel, once given.
struct Answer
{
    std::optional<std::optional<QString>> result;
};

void ask(OpenPanelRequest request, Answer& into)
{
    [](OpenPanelRequest shown, Answer& target) -> QCoro::Task<> {
        target.result = co_await DialogService::shared().runOpenPanel(std::move(shown));
    }(std::move(request), into);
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

class FileChooserTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FileChooser::available()) << "the program runs a QApplication";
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
        ask(std::move(request), answer);
        auto* chooser = m_harness.rootObject()->findChild<FileChooser*>(u"dialogPresenterChooser"_s);
        if (chooser == nullptr) {
            return nullptr;
        }
        cvl::test::spinUntil([&] { return chooser->dialog() != nullptr && chooser->dialog()->isVisible(); });
        return chooser->dialog();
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

TEST_F(FileChooserTest, ATypedPathIsChosenWithReturn)
{
    const QString start = folder(u"Start"_s);
    const QString elsewhere = folder(u"Elsewhere/Sunday"_s);
    Answer answer;
    QFileDialog* dialog = show(folderRequest(start), answer);
    ASSERT_NE(dialog, nullptr);
    auto* path = part<QLineEdit>(dialog, u"fileNameEdit"_s);
    ASSERT_NE(path, nullptr);
    // Pasted into the field (typing key by key offscreen lets the completion's popup take the focus,
    // and the chooser then rewrites the field from its listing; the running app was typed into).
    path->setFocus();
    path->setText(elsewhere);
    QTest::keyClick(path, Qt::Key_Return);
    ASSERT_TRUE(answered(answer));
    EXPECT_EQ(*answer.result, std::optional<QString>(elsewhere));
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
