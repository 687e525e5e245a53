#pragma once

// The Planning Center card: the credentials form, its status message and its flows (save,
// reload, refresh, switch account, sign out, clear). Every flow that changes the stored
// credentials restarts the engine so that it reads them.

#include "ui/settings/SettingsTone.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQmlIntegration/qqmlintegration.h>

#include <QCoro/QCoroTask>

#include <optional>

class SettingsView;

class SettingsPlanningCenterCard : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the settings screen owns its cards")

    Q_PROPERTY(QString pcoAppID READ pcoAppID WRITE setPcoAppID NOTIFY pcoFormChanged)
    Q_PROPERTY(QString pcoSecret READ pcoSecret WRITE setPcoSecret NOTIFY pcoFormChanged)
    Q_PROPERTY(bool isSavingPCOCredentials READ isSavingPCOCredentials NOTIFY pcoFormChanged)
    // The card's status message, already in its final words ("" when there is none).
    Q_PROPERTY(QString pcoSaveMessage READ pcoSaveMessageText NOTIFY pcoFormChanged)
    Q_PROPERTY(bool hasPcoSaveMessage READ hasPcoSaveMessage NOTIFY pcoFormChanged)
    Q_PROPERTY(SettingsTone::Tone pcoSaveMessageTone READ pcoSaveMessageTone NOTIFY pcoFormChanged)
    // The primary button may be pressed.
    Q_PROPERTY(bool canSavePCOCredentials READ canSavePCOCredentials NOTIFY pcoFormChanged)
    // Sign out and clear: not while the card is busy, the engine restarts or a build runs (the
    // engine can only take the change once the build is over).
    Q_PROPERTY(bool canChangePCOAccount READ canChangePCOAccount NOTIFY pcoFormChanged)

public:
    using Tone = SettingsTone::Tone;

    // The address the token help opens.
    static const QUrl kPlanningCenterURL;

    // Stores through `screen`'s environment and restarts through it or `screen`'s engine card;
    // `screen` owns the card.
    explicit SettingsPlanningCenterCard(SettingsView& screen);

    [[nodiscard]] const QString& pcoAppID() const { return m_pcoAppID; }
    void setPcoAppID(const QString& value);
    [[nodiscard]] const QString& pcoSecret() const { return m_pcoSecret; }
    void setPcoSecret(const QString& value);
    [[nodiscard]] bool isSavingPCOCredentials() const { return m_isSavingPCOCredentials; }
    [[nodiscard]] const std::optional<QString>& pcoSaveMessage() const { return m_pcoSaveMessage; }
    [[nodiscard]] QString pcoSaveMessageText() const { return m_pcoSaveMessage.value_or(QString()); }
    [[nodiscard]] bool hasPcoSaveMessage() const { return m_pcoSaveMessage.has_value(); }
    [[nodiscard]] Tone pcoSaveMessageTone() const { return m_pcoSaveMessageTone; }
    [[nodiscard]] bool canSavePCOCredentials() const;
    [[nodiscard]] bool canChangePCOAccount() const;

    // Fills the form from the stored configuration; a failed load shows its description.
    Q_INVOKABLE void loadSavedCredentials();
    // Stores the form and restarts the engine so that it reads the new credentials.
    Q_INVOKABLE void saveCredentials();
    // Restarts the engine and drops the cached Planning Center lists.
    Q_INVOKABLE void refreshPlanningCenter();
    // Empties the form for a new token; nothing stored changes.
    Q_INVOKABLE void beginAccountSwitch();
    Q_INVOKABLE void signOutOfPlanningCenter();
    Q_INVOKABLE void clearPlanningCenterCredentials();
    Q_INVOKABLE void openPlanningCenterSite();
    QCoro::Task<> saveCredentialsTask();
    QCoro::Task<> refreshPlanningCenterTask();
    QCoro::Task<> clearCredentials(QString successMessage);

Q_SIGNALS:
    void pcoFormChanged();

private:
    void setSaving(bool saving);
    void setMessage(std::optional<QString> message, std::optional<Tone> tone = std::nullopt);
    void emptyPlanningCenterLists();

    SettingsView& m_screen;
    QString m_pcoAppID;
    QString m_pcoSecret;
    bool m_isSavingPCOCredentials = false;
    std::optional<QString> m_pcoSaveMessage;
    Tone m_pcoSaveMessageTone = Tone::grey;
};
