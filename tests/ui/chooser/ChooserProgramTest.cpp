// The chooser as the app sees it: the request it tells the chooser program, the program's answer
// (or its crash, close, failure or silence), and the window that takes no input meanwhile.
#include "InProcessChoosers.h"
#include "chooser/ChooserRequest.h"
#include "common/TestSupport.h"
#include "testing/ui/QmlHarness.h"
#include "ui/common/FileChooser.h"
#include "ui/common/QmlDialogService.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>

using namespace Qt::Literals::StringLiterals;
using cvl::chooser::ChooserRequest;
using cvl::ui::ChooserSession;
using cvl::ui::FileChooser;
using cvl::ui::ProcessChooserSession;
using cvl::ui::QmlDialogService;
using cvl::ui::testing::QmlHarness;

namespace {

// Sets values that are easily lost on the way: a line break, quotes, accents, a translucent
// colour, a negative position and a very large window id.
ChooserRequest fullRequest()
{
    ChooserRequest request;
    // The line break and the quotes must be escaped, or the request would no longer fit on one
    // line.
    request.title = u"Elige la carpeta de salida\n\"Domingo\""_s;
    request.prompt = u"Elegir"_s;
    request.foldersOnly = true;
    request.canCreateFolders = true;
    request.nameFilters = { u"Live Sets (*.als)"_s };
    request.startFolder = u"/tmp/Café Sunday"_s;
    request.localeName = u"es_ES"_s;
    request.qtLanguage = u"es"_s;
    request.folderType = u"Carpeta"_s;
    request.plainFileType = u"Archivo"_s;
    request.fileTypePattern = u"Archivo %1"_s;
    // The alpha of 128 shows whether transparency is carried along with the colour.
    request.palette = { { u"window"_s, QColor(u"#1f1f1f"_s) }, { u"highlight"_s, QColor(0, 208, 132, 128) } };
    request.selectionColor = QColor(u"#00d084"_s);
    request.selectedTextColor = QColor(u"#050508"_s);
    request.focusColor = QColor(u"#4c9aff"_s);
    request.font = u"Inter,13,-1,5,400,0,0,0,0,0,0,0,0,0,0,1"_s;
    request.windowGeometry = QRect(-40, 25, 520, 700);
    // This is 2^64 - 16. Passed through a double it would round to 2^64, so the id has to travel
    // in a form that keeps all 64 bits.
    request.parentWindow = 0xFFFF'FFFF'FFFF'FFF0ULL;
    return request;
}

TEST(ChooserRequest, TravelsAsOneLineAndArrivesWhole)
{
    const QByteArray line = cvl::chooser::encodeRequest(fullRequest());
    EXPECT_FALSE(line.contains('\n')) << "the program reads one line";
    const std::optional<ChooserRequest> read = cvl::chooser::decodeRequest(line);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(*read, fullRequest());

    // A request with nothing set must also come back equal, so defaults survive as well as filled
    // fields.
    const ChooserRequest bare;
    EXPECT_EQ(cvl::chooser::decodeRequest(cvl::chooser::encodeRequest(bare)), bare);

    // In turn: nothing, a cut-off object, an array, an object without startFolder, and a title of
    // the wrong type. Each has to give no request at all, not a half-filled one.
    for (const QByteArray& notOne :
        { QByteArray(), QByteArray("{"), QByteArray("[1,2]"), QByteArray(R"({"title":"t","foldersOnly":true})"),
            QByteArray(R"({"title":1,"startFolder":"/","foldersOnly":true})") }) {
        EXPECT_FALSE(cvl::chooser::decodeRequest(notOne).has_value()) << notOne.toStdString();
    }
}

// The answer the app takes from the program: what it printed only when it ended as it should.
TEST(ChooserProgram, OnlyAProgramThatEndsWellAnswers)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const struct {
        QString program;
        QString title;
        QString answer;
    } cases[] = {
        { QStringLiteral(CORVALUNE_CHOOSER_STANDIN), u"choose"_s, root.path() },
        { QStringLiteral(CORVALUNE_CHOOSER_STANDIN), u"crash"_s, QString() },
        { QStringLiteral(CORVALUNE_CHOOSER_STANDIN), u"close"_s, QString() },
        { QStringLiteral(CORVALUNE_CHOOSER_STANDIN), u"fail"_s, QString() },
        { root.filePath(u"no-such-chooser"_s), u"choose"_s, QString() },
        { u"corvalune-chooser-standin"_s, u"choose"_s, QString() },
    };
    // The stand-in's folder on PATH: a program given by name alone must still not be looked up there.
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFileInfo(QStringLiteral(CORVALUNE_CHOOSER_STANDIN)).absolutePath().toLocal8Bit() + ':' + path);
    // A guard, because a failing ASSERT returns from the test early and the changed PATH would
    // otherwise reach later tests.
    const auto restorePath = qScopeGuard([&path] { qputenv("PATH", path); });
    for (const auto& c : cases) {
        SCOPED_TRACE((c.program + u' ' + c.title).toStdString());
        ChooserRequest request;
        request.title = c.title;
        request.startFolder = root.path();
        ProcessChooserSession session(c.program, request);
        QStringList chosen;
        bool ended = false;
        QObject::connect(&session, &ChooserSession::chosen, [&](const QString& path) { chosen.append(path); });
        QObject::connect(&session, &ChooserSession::ended, [&] { ended = true; });
        session.start();
        // Holds even for a program that cannot start: the failure has to be reported later,
        // through the event loop, so that a caller is never answered in the middle of its own
        // call.
        EXPECT_FALSE(ended) << "never before start() returns";
        ASSERT_TRUE(cvl::test::spinUntil([&] { return ended; }, 30000));
        // Compared as a list, so an answer given twice fails too. It is read as soon as ended is
        // heard, so chosen has to come before it.
        EXPECT_EQ(chosen, c.answer.isEmpty() ? QStringList() : QStringList { c.answer });
    }
}

// A chooser the app no longer waits for (the request answered elsewhere, the window gone) is
// stopped, and says nothing after.
TEST(ChooserProgram, AnEndedChooserIsStoppedAndSilent)
{
    ChooserRequest request;
    request.title = u"wait"_s;
    request.startFolder = QDir::tempPath();
    ProcessChooserSession session(QStringLiteral(CORVALUNE_CHOOSER_STANDIN), request);
    bool heard = false;
    QObject::connect(&session, &ChooserSession::ended, [&] { heard = true; });
    session.start();
    // Ending before the program has an id would prove nothing about stopping it.
    ASSERT_TRUE(cvl::test::spinUntil([&] { return session.processId() != 0; }, 30000));
    // Kept now, since the session reports 0 once it has ended.
    const qint64 pid = session.processId();
    session.end();
    EXPECT_EQ(session.processId(), 0);
    // Signal 0 is not delivered; it only asks whether the process exists. An exited child that
    // nobody has waited for still counts as existing, so end() must both stop the program and reap
    // it before returning.
    EXPECT_EQ(::kill(pid_t(pid), 0), -1) << "the program is gone";
    // ESRCH means no such process; another error, such as EPERM, would mean that one is still
    // there.
    EXPECT_EQ(errno, ESRCH);
    // Gives a queued signal the chance to arrive before silence is checked.
    QCoreApplication::processEvents();
    EXPECT_FALSE(heard);
}

// The real program shows the request it was told, and goes unanswered when the app does (its
// standard input closes); a request it cannot read ends it with an error.
TEST(ChooserProgram, TheProgramShowsItsRequestAndGoesWithTheApp)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    // Offscreen needs no display, and without the theme and session bus variables the result
    // depends less on the desktop the tests run from.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    environment.remove(u"QT_QPA_PLATFORMTHEME"_s);
    environment.remove(u"DBUS_SESSION_BUS_ADDRESS"_s);

    QProcess chooser;
    chooser.setProcessEnvironment(environment);
    // Errors go to the test's own log and stay out of the output compared below.
    chooser.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    chooser.start(QStringLiteral(CORVALUNE_CHOOSER_PROGRAM), {});
    ChooserRequest request = fullRequest();
    request.startFolder = root.path();
    // The encoded request has no line end of its own, so it is added here. QProcess holds the
    // bytes until the program has started.
    chooser.write(cvl::chooser::encodeRequest(request) + '\n');
    QByteArray output;
    ASSERT_TRUE(cvl::test::spinUntil(
        [&] {
            // Output may arrive in pieces, so it is gathered across turns. The wait also stops
            // when the program exits, so an early death fails at once and not after a minute.
            output += chooser.readAllStandardOutput();
            return output.contains(cvl::chooser::kShownLine) || chooser.state() == QProcess::NotRunning;
        },
        60000));
    EXPECT_EQ(output, QByteArray(cvl::chooser::kShownLine) + '\n');
    // The program sees the end of its input, as it would if the app had gone, and must leave
    // normally without naming a choice.
    chooser.closeWriteChannel();
    ASSERT_TRUE(cvl::test::spinUntil([&] { return chooser.state() == QProcess::NotRunning; }, 30000));
    EXPECT_EQ(chooser.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(chooser.exitCode(), 0);
    EXPECT_FALSE(chooser.readAllStandardOutput().contains(cvl::chooser::kChosenPrefix));

    QProcess unreadable;
    unreadable.setProcessEnvironment(environment);
    unreadable.start(QStringLiteral(CORVALUNE_CHOOSER_PROGRAM), {});
    unreadable.write("not a request\n");
    ASSERT_TRUE(cvl::test::spinUntil([&] { return unreadable.state() == QProcess::NotRunning; }, 30000));
    // Failure shows only in the exit code: with nothing printed, the app cannot take it for a
    // shown chooser.
    EXPECT_NE(unreadable.exitCode(), 0);
    EXPECT_TRUE(unreadable.readAllStandardOutput().isEmpty());
}

// A chooser that stays up until the test says.
class HeldChooser final : public ChooserSession {
public:
    // Emits nothing, and neither does end(), so the panel stays open until the test itself emits
    // ended; the counters record what the app asked for meanwhile.
    void start() override { }
    void end() override { ++ends; }
    void raise() override { ++raises; }
    int ends = 0;
    int raises = 0;
};

// A press counts 1 and the shortcut 100, so a single sum tells which inputs got through.
const QByteArray kWindowWithAButton = R"(
    import QtQuick
    import QtQuick.Controls
    import Corvalune.Common
    ApplicationWindow {
        width: 520; height: 700; visible: true
        font.family: "Inter"; font.pixelSize: 13
        palette.window: "#1f1f1f"; palette.highlight: "#00d084"
        property int presses: 0
        Button { objectName: "button"; text: "Press"; focus: true; onClicked: presses++ }
        Shortcut { sequence: "Ctrl+K"; onActivated: presses += 100 }
        DialogPresenter { objectName: "presenter" }
    })";

// While its chooser is up the window takes no clicks, keys or shortcuts, as under a modal dialog;
// once the chooser is gone it takes them again. The chooser is told the window's colours, face
// and place.
TEST(ChooserProgram, TheWindowTakesNoInputWhileItsChooserIsUp)
{
    QmlDialogService service(nullptr);
    QmlDialogService::setInstance(&service);
    QPointer<HeldChooser> held;
    QList<ChooserRequest> told;
    FileChooser::setLauncherForTests([&](const ChooserRequest& request, QQuickWindow*) {
        told.append(request);
        held = new HeldChooser;
        return held.data();
    });
    {
        // In an inner scope so that the window is destroyed while the service and the launcher it
        // uses are still installed; both are cleared only afterwards.
        QmlHarness harness;
        ASSERT_TRUE(harness.loadData(kWindowWithAButton)) << harness.warnings().join(u'\n').toStdString();
        QQuickWindow* window = harness.window();
        auto* button = harness.rootObject()->findChild<QQuickItem*>(u"button"_s);
        ASSERT_NE(button, nullptr);
        // Tries a click, Space and Ctrl+K. Focus is forced onto the button so that Space would
        // reach it if the window took keys.
        const auto press = [&] {
            QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier,
                button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint());
            button->forceActiveFocus();
            QTest::keyClick(window, Qt::Key_Space);
            QTest::keyClick(window, Qt::Key_K, Qt::ControlModifier);
            QCoreApplication::processEvents();
        };
        press();
        // 1 for the click, 1 for Space and 100 for Ctrl+K. Without this baseline an unchanged
        // count later would prove nothing.
        ASSERT_EQ(harness.rootObject()->property("presses").toInt(), 102) << "the window takes input";

        // The outer optional tells whether an answer has come; the inner one is empty when the
        // answer is that nothing was chosen.
        std::optional<std::optional<QString>> answer;
        OpenPanelRequest request;
        request.canChooseDirectories = true;
        request.canChooseFiles = false;
        request.directory = QDir::tempPath();
        // The coroutine outlives this lambda, so it captures nothing and takes all it needs as
        // parameters. It starts at once and runs on after its task is dropped; the service and the
        // answer are references and must outlive it.
        [](DialogService& dialogs, OpenPanelRequest shown,
            std::optional<std::optional<QString>>& into) -> QCoro::Task<> {
            into = co_await dialogs.runOpenPanel(std::move(shown));
        }(service, request, answer);
        ASSERT_TRUE(cvl::test::spinUntil([&] { return held != nullptr; }));
        ASSERT_EQ(told.size(), 1);
        EXPECT_EQ(told[0].windowGeometry, window->geometry());
        EXPECT_TRUE(told[0].palette.contains(std::pair { u"window"_s, QColor(u"#1f1f1f"_s) }));
        EXPECT_TRUE(told[0].font.startsWith(u"Inter,"_s)) << told[0].font.toStdString();
        // Canonical, because the temporary folder may be reached through a symbolic link.
        EXPECT_EQ(told[0].startFolder, QDir(QDir::tempPath()).canonicalPath());

        press();
        EXPECT_EQ(harness.rootObject()->property("presses").toInt(), 102) << "no input while the chooser is up";
        // At least one, since how many of the blocked inputs raise the chooser is left open.
        EXPECT_GE(held->raises, 1) << "the chooser is brought to the front instead";

        // Ended with no chosen signal before it, which the panel reports as nothing chosen.
        Q_EMIT held->ended();
        ASSERT_TRUE(cvl::test::spinUntil([&] { return answer.has_value(); }));
        EXPECT_EQ(*answer, std::nullopt);
        press();
        // The earlier 102 plus another full round of 102; the blocked round added nothing.
        EXPECT_EQ(harness.rootObject()->property("presses").toInt(), 204) << "input again once it is gone";
    }
    FileChooser::setLauncherForTests(nullptr);
    QmlDialogService::setInstance(nullptr);
}

} // namespace
