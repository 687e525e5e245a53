import QtQuick
import Corvalune.App

// The start-up failure screen as the main window shows it: a document of its own, so that a start
// that never fails never compiles it.
StartupFailureView {
    id: page

    /// The window's StartupFailureModel, and its private object (for the update checker, which
    /// comes after the first frame).
    required property StartupFailureModel failure
    required property QtObject shell
    required app

    objectName: "startupFailureView"
    message: page.failure.message
    diagnosticRows: page.failure.diagnosticRows
    logRows: page.failure.logRows
    enginePath: page.app ? page.app.enginePath : ""
    canCheckForUpdates: page.shell.updateChecker !== null && page.shell.updateChecker.canCheckForUpdates
    appState: page.app ? page.app.appState : null
    onEnginePathEdited: (text) => page.app.enginePath = text
    onRetryRequested: page.app.retryEngineStart()
    onSaveAndRetryRequested: page.app.saveEnginePathAndRetry()
    onCheckForUpdatesRequested: page.app.checkForUpdates()
}
