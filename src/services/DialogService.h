#pragma once

// The seam between the services and the windows they show: open panels and alerts. Both are
// asked for with a plain request and awaited. The composition root hands the implementation that
// draws them to every object that asks; tests hand in ScriptedDialogService.

#include <QCoro/QCoroTask>

#include <QString>
#include <QStringList>

#include <optional>

struct OpenPanelRequest {
    bool canChooseFiles = false;
    bool canChooseDirectories = true;
    bool allowsMultipleSelection = false;
    bool canCreateDirectories = false;
    // Title of the confirm button.
    QString prompt;
    // Text above the browser; none when empty.
    QString message;
    // The folder the panel opens in; the panel's own choice when absent.
    std::optional<QString> directory;
    // File name extensions a file must have ("json"); any file when empty.
    QStringList allowedFileExtensions;

    bool operator==(const OpenPanelRequest&) const = default;
};

enum class AlertStyle { informational, warning, critical };

struct AlertRequest {
    AlertStyle style = AlertStyle::warning;
    QString messageText;
    QString informativeText;
    // Titles in the order the buttons are shown, the first being the default button.
    QStringList buttons;
    // The button Return presses; the first when absent.
    std::optional<int> returnKeyButton;

    bool operator==(const AlertRequest&) const = default;
};

class DialogService {
public:
    virtual ~DialogService() = default;

    // Shows an open panel and waits for the user: the absolute path chosen, or none when the
    // user cancelled (or confirmed without a selection).
    virtual QCoro::Task<std::optional<QString>> runOpenPanel(OpenPanelRequest request) = 0;
    // Shows a modal alert and waits: the index of the button pressed (0 for the first), or none
    // when the alert was closed without one.
    virtual QCoro::Task<std::optional<int>> runAlert(AlertRequest request) = 0;
};

// What an object is handed where no window draws dialogs: every panel and alert is answered as
// cancelled, and that is logged, so a caller never waits on a window nobody draws.
class CancellingDialogService final : public DialogService {
public:
    QCoro::Task<std::optional<QString>> runOpenPanel(OpenPanelRequest request) override;
    QCoro::Task<std::optional<int>> runAlert(AlertRequest request) override;
};
