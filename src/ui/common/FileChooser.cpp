/*
 * Shows a file or folder chooser as a separate program and turns its answer into the answer of a
 * DialogRequest. FileChooser gathers what the chooser must know, starts a session and holds back
 * the window's input until the session ends. ProcessChooserSession writes the request to the
 * program's standard input, reads lines from its standard output and reports a chosen path, if
 * there is one, before the end. Every way out, whether an answer, a cancel, a failed start or a
 * new request, leads through close(), which may be called repeatedly.
 */
#include "ui/common/FileChooser.h"

#include "services/L10n.h"
#include "services/LocalizationManager.h"
#include "support/log/Logger.h"
#include "support/settings/BundleInfo.h"
#include "ui/common/QmlDialogService.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QMetaProperty>
#include <QQuickWindow>
#include <QUrl>

using namespace Qt::Literals::StringLiterals;

namespace cvl::ui {

namespace {

const Logger& chooserLog()
{
    static const Logger logger(u"Dialogs"_s);
    return logger;
}

// Empty means the real program is run. A launcher set here serves every FileChooser in the process
// until it is replaced by an empty one.
FileChooser::Launcher& testLauncher()
{
    static FileChooser::Launcher launcher;
    return launcher;
}

// The folder a chooser opens at: the request's, or the nearest folder above it that still exists
// (a library moved away leaves the user next to where it was), else home.
QString startFolder(const DialogRequest& request)
{
    QString folder = request.directory().toLocalFile();
    // Climbs one level at a time: if /a/b/c and /a/b are gone, /a is tried next. The root is its
    // own parent, which is what ends the climb when nothing else does.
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

// The colours of the window's Controls palette, by role name: every colour property it has.
QList<std::pair<QString, QColor>> paletteOf(const QQuickWindow* window)
{
    QList<std::pair<QString, QColor>> colours;
    const QObject* palette = window != nullptr ? window->property("palette").value<QObject*>() : nullptr;
    if (palette == nullptr) {
        return colours;
    }
    const QMetaObject* type = palette->metaObject();
    for (int index = 0; index < type->propertyCount(); ++index) {
        const QMetaProperty property = type->property(index);
        // Skips what is not a plain colour, such as the palette's nested colour groups.
        if (property.metaType() != QMetaType::fromType<QColor>()) {
            continue;
        }
        if (const QColor colour = property.read(palette).value<QColor>(); colour.isValid()) {
            colours.append({ QString::fromLatin1(property.name()), colour });
        }
    }
    return colours;
}

// Input the window takes no part in while its chooser is up, as under a modal dialog.
bool isUserInput(QEvent::Type type)
{
    // Everything not listed, such as painting, resizing and focus changes, still reaches the
    // window, so it keeps drawing while the chooser is up.
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::ContextMenu:
        return true;
    default:
        return false;
    }
}

} // namespace

ProcessChooserSession::ProcessChooserSession(QString program, chooser::ChooserRequest request, QObject* parent)
    : ChooserSession(parent)
    , m_program(std::move(program))
    , m_request(std::move(request))
{
    // The chooser's own complaints go where the app's do.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Only wires the signals; the process waits for start(), so the owner can connect to chosen
    // and ended first.
    connect(&m_process, &QProcess::readyReadStandardOutput, this, &ProcessChooserSession::readAnswer);
    connect(&m_process, &QProcess::finished, this, &ProcessChooserSession::finish);
    connect(&m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            chooserLog()
                .error(u"[dialogs] the chooser could not be started; open panel answered as cancelled"_s)
                .field(u"program"_s, m_program);
            // QProcess does not emit finished when the start fails, so finish is called here. It
            // is queued because the error may be raised inside start(), and the owner takes the
            // session down as soon as it hears ended.
            QMetaObject::invokeMethod(this, &ProcessChooserSession::finish, Qt::QueuedConnection);
        }
    });
}

ProcessChooserSession::~ProcessChooserSession()
{
    end();
}

void ProcessChooserSession::start()
{
    if (!QFileInfo(m_program).isAbsolute()) {
        // Never looked up through PATH.
        chooserLog()
            .error(u"[dialogs] the chooser is not where the app's programs are; open panel answered as cancelled"_s)
            .field(u"program"_s, m_program);
        // Queued so that ended comes after start() has returned, as it does with a real process.
        // m_started stays false, which makes finish report no choice and log nothing more.
        QMetaObject::invokeMethod(this, &ProcessChooserSession::finish, Qt::QueuedConnection);
        return;
    }
    m_process.setProgram(m_program);
    m_process.setArguments({});
    // Its standard input stays open while the app waits for the answer: closed, the chooser goes.
    m_process.start(QIODevice::ReadWrite);
    m_started = true;
    // QProcess buffers this until the program is running, so there is no need to wait for the
    // start. The newline marks the end of the request.
    m_process.write(chooser::encodeRequest(m_request) + '\n');
}

void ProcessChooserSession::end()
{
    // Set first because a finish already queued is not stopped by the disconnect; it sees the flag
    // and returns. The disconnect comes before the kill so that the process ending during the wait
    // is not taken for an answer.
    m_over = true;
    disconnect(&m_process, nullptr, this, nullptr);
    if (m_process.state() != QProcess::NotRunning) {
        m_process.closeWriteChannel();
        m_process.kill();
        // Waits for the killed process to be gone, since a QProcess must not be destroyed while
        // its program still runs.
        m_process.waitForFinished();
    }
}

void ProcessChooserSession::raise()
{
    if (!m_over && m_process.state() == QProcess::Running) {
        m_process.write(QByteArray(chooser::kRaiseLine) + '\n');
    }
}

qint64 ProcessChooserSession::processId() const
{
    return m_process.state() == QProcess::Running ? m_process.processId() : 0;
}

void ProcessChooserSession::readAnswer()
{
    // Output arrives in pieces of any size, so it is collected and only whole lines are taken.
    // From "abc\nde" the line "abc" is used and "de" waits for the rest. If several valid answers
    // come, the last one counts.
    m_output += m_process.readAllStandardOutput();
    qsizetype end = 0;
    while ((end = m_output.indexOf('\n')) >= 0) {
        const QByteArray line = m_output.left(end);
        m_output.remove(0, end + 1);
        if (line.startsWith(chooser::kChosenPrefix)) {
            // The 1 taken off is the closing NUL that sizeof counts, so exactly the prefix is cut
            // away. The rest is a percent-encoded URL, and one that is not a local file is
            // ignored.
            const QUrl chosen = QUrl::fromEncoded(line.mid(qsizetype(sizeof chooser::kChosenPrefix) - 1));
            if (chosen.isLocalFile()) {
                m_chosen = chosen.toLocalFile();
            }
        }
    }
}

void ProcessChooserSession::finish()
{
    // Both the process's signal and a queued call can lead here; the flag makes sure ended is
    // emitted at most once, and not after end().
    if (m_over) {
        return;
    }
    m_over = true;
    // Only a chooser that ended as it should has answered: one that crashed answers nothing.
    const bool clean = m_started && m_process.error() != QProcess::FailedToStart
        && m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
    if (clean) {
        // Takes in output that arrived together with the exit. A last line without its newline is
        // not used.
        readAnswer();
    }
    if (clean && !m_chosen.isEmpty()) {
        // Must come before ended, which the presenter answers by cancelling a request it still
        // holds.
        Q_EMIT chosen(m_chosen);
    } else if (!clean && m_started && m_process.error() != QProcess::FailedToStart) {
        chooserLog()
            .error(u"[dialogs] the chooser ended without an answer; open panel answered as cancelled"_s)
            .field(u"exitCode"_s, QString::number(m_process.exitCode()));
    }
    // Emitted on success as well; with no path chosen before it, it stands for a cancel.
    Q_EMIT ended();
}

FileChooser::FileChooser(QObject* parent)
    : QObject(parent)
{
}

FileChooser::~FileChooser()
{
    // A chooser never outlives the presenter that asked for it.
    close();
}

QString FileChooser::programPath()
{
    // The programs path has to be absolute, because the session refuses to start a relative
    // program.
    return QDir(BundleInfo::programsPath()).filePath(u"corvalune-chooser"_s);
}

void FileChooser::setLauncherForTests(Launcher launcher)
{
    testLauncher() = std::move(launcher);
}

// Gathers texts, colours, font and geometry up front, because the chooser is another process and
// cannot look into this one.
chooser::ChooserRequest FileChooser::chooserRequest(const DialogRequest& request, QQuickWindow* window) const
{
    chooser::ChooserRequest told;
    // Titled with the request's message, or by what it chooses: never Qt's own "Find Directory".
    told.title = !request.message().isEmpty() ? request.message()
        : request.choosesDirectories()        ? L10n::string(u"common.chooser.folder_title"_s)
                                              : L10n::string(u"common.chooser.file_title"_s);
    told.prompt = request.prompt();
    told.foldersOnly = request.choosesDirectories();
    told.canCreateFolders = request.canCreateDirectories();
    if (!told.foldersOnly) {
        told.nameFilters = request.nameFilters();
    }
    told.startFolder = startFolder(request);
    const LocalizationManager& localization = LocalizationManager::shared();
    told.localeName = localization.currentLocale().name();
    // Qt's texts are written in English: a catalogue only for another language.
    if (const QString language = localization.currentLocalizationIdentifier(); language != u"en"_s) {
        told.qtLanguage = language;
    }
    told.folderType = L10n::string(u"common.chooser.type.folder"_s);
    told.plainFileType = L10n::string(u"common.chooser.type.plain_file"_s);
    // The placeholder is passed in as its own value, so the translated text still holds a %1 to be
    // filled in later.
    told.fileTypePattern = L10n::format(u"common.chooser.type.file"_s, u"%1"_s);
    told.palette = paletteOf(window);
    told.selectionColor = m_selectionColor;
    told.selectedTextColor = m_selectedTextColor;
    told.focusColor = m_focusColor;
    if (window != nullptr) {
        if (const QVariant font = window->property("font"); font.canConvert<QFont>()) {
            told.font = font.value<QFont>().toString();
        }
        told.windowGeometry = window->geometry();
        // A window id means something to another program only on X11.
        if (QGuiApplication::platformName() == u"xcb"_s) {
            told.parentWindow = quint64(window->winId());
        }
    }
    return told;
}

void FileChooser::present(DialogRequest* request, QQuickItem* over)
{
    // Done before the request is checked, so at most one session is held, and presenting null or
    // an answered request simply closes the chooser.
    close();
    if (request == nullptr || request->isAnswered()) {
        return;
    }
    m_request = request;
    QQuickWindow* window = over != nullptr ? over->window() : nullptr;
    const chooser::ChooserRequest told = chooserRequest(*request, window);
    ChooserSession* session
        = testLauncher() ? testLauncher()(told, window) : new ProcessChooserSession(programPath(), told);
    // A test launcher may decline by returning null. Nothing is connected yet, so the request is
    // cancelled and dropped by hand.
    if (session == nullptr) {
        request->cancel();
        m_request.clear();
        return;
    }
    // The presenter owns the session from here, whichever launcher made it.
    session->setParent(this);
    m_session = session;
    connect(session, &ChooserSession::chosen, this, [this](const QString& path) {
        if (m_request != nullptr) {
            m_request->choose(QUrl::fromLocalFile(path));
        }
    });
    connect(session, &ChooserSession::ended, this, [this] {
        // A request still held at this point got no path, so it is cancelled. That may already run
        // close() through answered; the call below then finds nothing left to do.
        if (m_request != nullptr) {
            m_request->cancel();
        }
        close();
    });
    connect(request, &DialogRequest::answered, this, &FileChooser::close);
    m_window = window;
    if (window != nullptr) {
        // Installed on the application rather than the window, because shortcut events are
        // delivered to other objects than the window. Without a window there is no input to hold
        // back.
        QCoreApplication::instance()->installEventFilter(this);
    }
    // Comes last, so that a session answering at once finds its signals connected and the filter
    // in place.
    session->start();
}

bool FileChooser::eventFilter(QObject* watched, QEvent* event)
{
    if (m_window == nullptr) {
        return false;
    }
    if (watched == m_window && isUserInput(event->type())) {
        // A click or key press brings the chooser to the front, to show why the window does not
        // react. Releases, wheel and touch are swallowed without that.
        if ((event->type() == QEvent::MouseButtonPress || event->type() == QEvent::KeyPress) && m_session != nullptr) {
            m_session->raise();
        }
        return true;
    }
    // The window's shortcuts (the menus' among them) wait too while it has the keys.
    return (event->type() == QEvent::Shortcut || event->type() == QEvent::ShortcutOverride)
        && QGuiApplication::focusWindow() == m_window.data();
}

void FileChooser::close()
{
    // Each member is cleared before the step that could call back into close(), so a nested call
    // finds it empty. The request is disconnected first, so that its later answer cannot close a
    // newer chooser.
    if (m_request != nullptr) {
        disconnect(m_request, nullptr, this, nullptr);
        m_request.clear();
    }
    if (m_window != nullptr) {
        m_window.clear();
        QCoreApplication::instance()->removeEventFilter(this);
    }
    if (ChooserSession* session = m_session.data()) {
        m_session.clear();
        disconnect(session, nullptr, this, nullptr);
        session->end();
        // Not deleted at once, because close() may be running inside one of the session's own
        // signals.
        session->deleteLater();
    }
}

} // namespace cvl::ui
