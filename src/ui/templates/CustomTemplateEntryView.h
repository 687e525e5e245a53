#pragma once

// The support-mode entry of a custom template by hand: the template's project folder and the Live
// set to use. Only the form of the two paths is checked (absolute, a ".als" set); no file is
// touched and the engine is not asked. A valid entry stores an uninspected selection in the app
// state and opens the confirmation screen.

#include "state/CorvaluneAppState.h"
#include "protocol/templates/CustomTemplateSelection.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQmlIntegration/qqmlintegration.h>

#include <optional>

class CustomTemplateEntryView : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(CorvaluneAppState* appState READ appState WRITE setAppState NOTIFY appStateChanged)
    Q_PROPERTY(QString projectDir READ projectDir WRITE setProjectDir NOTIFY projectDirChanged)
    Q_PROPERTY(QString alsPath READ alsPath WRITE setAlsPath NOTIFY alsPathChanged)
    // Empty while no submit has failed; already in the language of the moment it failed.
    Q_PROPERTY(QString validationError READ validationErrorText NOTIFY validationErrorChanged)
    Q_PROPERTY(bool isSubmitting READ isSubmitting NOTIFY isSubmittingChanged)
    Q_PROPERTY(bool canSubmit READ canSubmit NOTIFY projectDirChanged)
    Q_PROPERTY(bool isSubmitEnabled READ isSubmitEnabled NOTIFY submitEnabledChanged)

public:
    explicit CustomTemplateEntryView(QObject* parent = nullptr);

    [[nodiscard]] CorvaluneAppState* appState() const { return m_appState; }
    void setAppState(CorvaluneAppState* appState);
    [[nodiscard]] const QString& projectDir() const { return m_projectDir; }
    void setProjectDir(const QString& text);
    [[nodiscard]] const QString& alsPath() const { return m_alsPath; }
    void setAlsPath(const QString& text);
    [[nodiscard]] const std::optional<QString>& validationError() const { return m_validationError; }
    [[nodiscard]] QString validationErrorText() const { return m_validationError.value_or(QString()); }
    [[nodiscard]] bool isSubmitting() const { return m_isSubmitting; }

    // Both fields hold something besides white space.
    [[nodiscard]] bool canSubmit() const;
    [[nodiscard]] bool isSubmitEnabled() const { return canSubmit() && !m_isSubmitting; }

    // Back to the mode picker; a selection stored earlier stays.
    Q_INVOKABLE void cancel();
    // Checks the trimmed paths in order (folder absolute, set absolute, set ends in ".als"); the
    // first failure shows its message and stops; else stores the selection and opens the
    // confirmation screen.
    Q_INVOKABLE void submit();

    // The localisation key of the first failed check of the trimmed paths, or none.
    [[nodiscard]] static std::optional<QString> validationErrorKey(const QString& folder, const QString& path);
    // The uninspected selection a valid entry stores.
    [[nodiscard]] static CustomTemplateSelection supportModeSelection(const QString& folder, const QString& path);

Q_SIGNALS:
    void appStateChanged();
    void projectDirChanged();
    void alsPathChanged();
    void validationErrorChanged();
    void isSubmittingChanged();
    void submitEnabledChanged();

private:
    QPointer<CorvaluneAppState> m_appState;
    QString m_projectDir;
    QString m_alsPath;
    std::optional<QString> m_validationError;
    bool m_isSubmitting = false;
};
