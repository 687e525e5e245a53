#pragma once

// The account card and the bottom bar's sign-out: who is signed in to Corvalune.

#include <QObject>
#include <QString>
#include <QtQmlIntegration/qqmlintegration.h>

class SettingsView;

class SettingsAccountCard : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the settings screen owns its cards")

    Q_PROPERTY(bool isSignedIn READ isSignedIn NOTIFY accountChanged)
    // The name to show above the e-mail address ("" leaves the line out); as stored.
    Q_PROPERTY(QString accountName READ accountName NOTIFY accountChanged)
    Q_PROPERTY(QString accountEmail READ accountEmail NOTIFY accountChanged)

public:
    // Reads the signed-in user from `screen`'s app state; `screen` owns the card.
    explicit SettingsAccountCard(SettingsView& screen);

    [[nodiscard]] bool isSignedIn() const;
    [[nodiscard]] QString accountName() const;
    [[nodiscard]] QString accountEmail() const;
    Q_INVOKABLE void signOut();

Q_SIGNALS:
    void accountChanged();

private:
    SettingsView& m_screen;
};
