// The folder and file chooser that DialogPresenter shows open panels with. The chooser itself runs
// in a program of its own beside the app (corvalune-chooser, src/chooser), on Qt Widgets, so that
// the app never loads them: it is told the request (its texts already in the app's language, the
// window's colours, face and place, and on X11 the window to stay above) and answers the chosen
// path. The window takes no input while the chooser is up, as under a modal dialog. A chooser that
// cannot be started, crashes or is closed answers "cancelled"; a request answered meanwhile by
// someone else, or a window that goes away, ends the chooser. Each request gets a chooser of its
// own, opening at the request's folder (else home), so nothing carries over from the previous one.
#pragma once

#include "chooser/ChooserRequest.h"
#include "ui/common/QmlDialogService.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

#include <functional>

class QQuickWindow;

namespace cvl::ui {

// One chooser on show, wherever it runs.
class ChooserSession : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // Starts the chooser; chosen() and ended() follow, at the earliest once this has returned.
    virtual void start() = 0;
    // Ends the chooser without an answer; neither signal follows.
    virtual void end() = 0;
    // Brings the chooser to the front with the keys: the window under it was clicked or typed
    // into, which it does not take while the chooser is up.
    virtual void raise() = 0;

Q_SIGNALS:
    // The user chose `path`; ended() follows.
    void chosen(const QString& path);
    // The chooser is gone, chosen or not.
    void ended();
};

// The chooser program (`program`, an absolute path: never looked up through PATH, never through a
// shell), told `request` on its standard input.
class ProcessChooserSession final : public ChooserSession {
    Q_OBJECT

public:
    ProcessChooserSession(QString program, chooser::ChooserRequest request, QObject* parent = nullptr);
    ~ProcessChooserSession() override;

    void start() override;
    void end() override;
    void raise() override;

    // The program's process id while it runs, else 0 (tests).
    [[nodiscard]] qint64 processId() const;

private:
    void readAnswer();
    void finish();

    QString m_program;
    chooser::ChooserRequest m_request;
    QProcess m_process;
    QByteArray m_output;
    QString m_chosen;
    bool m_started = false;
    bool m_over = false;
};

class FileChooser : public QObject {
    Q_OBJECT
    QML_ELEMENT
    /// The ground and the text of a selected row in the chooser (the window's highlight colours
    /// when either is not set).
    Q_PROPERTY(QColor selectionColor MEMBER m_selectionColor NOTIFY selectionColorsChanged)
    Q_PROPERTY(QColor selectedTextColor MEMBER m_selectedTextColor NOTIFY selectionColorsChanged)
    /// The ring around the control of the chooser that has the keys (none when not set).
    Q_PROPERTY(QColor focusColor MEMBER m_focusColor NOTIFY selectionColorsChanged)

public:
    explicit FileChooser(QObject* parent = nullptr);
    ~FileChooser() override;

    /// Shows `request` (an open panel) over the window of `over` and answers it when the user is
    /// done: the chosen file or folder, or cancelled. A request answered meanwhile by someone else
    /// closes the chooser.
    Q_INVOKABLE void present(cvl::ui::DialogRequest* request, QQuickItem* over);

    /// Where the chooser program is: beside the app's own programs.
    [[nodiscard]] static QString programPath();

    /// Tests: how choosers are shown instead of by the program (null: by the program again).
    using Launcher = std::function<ChooserSession*(const chooser::ChooserRequest&, QQuickWindow* over)>;
    static void setLauncherForTests(Launcher launcher);

Q_SIGNALS:
    void selectionColorsChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void close();
    // What the chooser of `request` over `window` is told, with this chooser's colours.
    [[nodiscard]] chooser::ChooserRequest chooserRequest(const DialogRequest& request, QQuickWindow* window) const;

    QPointer<ChooserSession> m_session;
    QPointer<DialogRequest> m_request;
    QPointer<QQuickWindow> m_window;
    QColor m_selectionColor;
    QColor m_selectedTextColor;
    QColor m_focusColor;
};

} // namespace cvl::ui
