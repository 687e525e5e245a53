// The dialog service of the running app: open panels and alerts are queued here as DialogRequest
// objects, and the window's DialogPresenter (QML) shows the current one and answers it. A C++
// caller awaits runAlert(...) / runOpenPanel(...) of the service it was handed.
#pragma once

#include "services/DialogService.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <deque>
#include <variant>

class QQmlEngine;
class QJSEngine;

namespace cvl::ui {

/// One panel or alert waiting for the user. Answered exactly once; later answers are ignored.
class DialogRequest : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Dialog requests come from the dialog service")
    /// "openPanel" or "alert".
    Q_PROPERTY(QString kind READ kind CONSTANT)
    // Open panels.
    Q_PROPERTY(bool choosesDirectories READ choosesDirectories CONSTANT)
    Q_PROPERTY(bool canCreateDirectories READ canCreateDirectories CONSTANT)
    Q_PROPERTY(QString prompt READ prompt CONSTANT)
    Q_PROPERTY(QString message READ message CONSTANT)
    Q_PROPERTY(QUrl directory READ directory CONSTANT)
    /// Name filters of the allowed extensions, in the app's language ("Files (*.json)"); empty for any file.
    Q_PROPERTY(QStringList nameFilters READ nameFilters CONSTANT)
    // Alerts.
    /// "informational", "warning" or "critical".
    Q_PROPERTY(QString alertStyle READ alertStyle CONSTANT)
    Q_PROPERTY(QString messageText READ messageText CONSTANT)
    Q_PROPERTY(QString informativeText READ informativeText CONSTANT)
    Q_PROPERTY(QStringList buttons READ buttons CONSTANT)
    /// The button Return presses.
    Q_PROPERTY(int returnKeyButton READ returnKeyButton CONSTANT)

public:
    DialogRequest(OpenPanelRequest request, QObject* parent);
    DialogRequest(AlertRequest request, QObject* parent);

    [[nodiscard]] QString kind() const;
    [[nodiscard]] bool choosesDirectories() const;
    [[nodiscard]] bool canCreateDirectories() const;
    [[nodiscard]] QString prompt() const;
    [[nodiscard]] QString message() const;
    [[nodiscard]] QUrl directory() const;
    [[nodiscard]] QStringList nameFilters() const;
    [[nodiscard]] QString alertStyle() const;
    [[nodiscard]] QString messageText() const;
    [[nodiscard]] QString informativeText() const;
    [[nodiscard]] QStringList buttons() const;
    [[nodiscard]] int returnKeyButton() const;

    /// Answers an open panel with the chosen local file or folder.
    Q_INVOKABLE void choose(const QUrl& url);
    /// Answers an alert with the index of the pressed button.
    Q_INVOKABLE void press(int index);
    /// Answers as cancelled: no path, no button.
    Q_INVOKABLE void cancel();

    [[nodiscard]] bool isAnswered() const { return m_answered; }
    [[nodiscard]] const std::optional<QString>& chosenPath() const { return m_path; }
    [[nodiscard]] const std::optional<int>& pressedButton() const { return m_button; }

Q_SIGNALS:
    void answered();

private:
    void finish();

    std::variant<OpenPanelRequest, AlertRequest> m_request;
    std::optional<QString> m_path;
    std::optional<int> m_button;
    bool m_answered = false;
};

class QmlDialogService : public QObject, public DialogService
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    /// The request on show; null when none waits.
    Q_PROPERTY(cvl::ui::DialogRequest* current READ current NOTIFY currentChanged)

public:
    // No default argument: QML must build the singleton through create(), which hands out the
    // installed instance, and Qt 6.4 prefers a default constructor when there is one.
    explicit QmlDialogService(QObject* parent);
    ~QmlDialogService() override;

    /// The instance QML sees; main() installs the app's before loading QML. Without one, each
    /// engine gets a service of its own that nobody awaits.
    static void setInstance(QmlDialogService* service);
    static QmlDialogService* create(QQmlEngine* engine, QJSEngine* scriptEngine);

    QCoro::Task<std::optional<QString>> runOpenPanel(OpenPanelRequest request) override;
    QCoro::Task<std::optional<int>> runAlert(AlertRequest request) override;

    [[nodiscard]] DialogRequest* current() const;

    /// A presenter (the window's DialogPresenter) shows requests from now on. Without one,
    /// requests are answered as cancelled at once, so no caller waits on a dialog nobody draws.
    Q_INVOKABLE void attachPresenter(QObject* presenter);
    /// The presenter goes away; what it showed or would have shown is answered as cancelled.
    Q_INVOKABLE void detachPresenter(QObject* presenter);

Q_SIGNALS:
    void currentChanged();

private:
    DialogRequest* enqueue(DialogRequest* request);
    void advance();
    void cancelAll();

    std::deque<QPointer<DialogRequest>> m_queue;
    QPointer<QObject> m_presenter;
};

} // namespace cvl::ui
