#pragma once

// The language card: the app's language, stored and applied at once.

#include <QObject>
#include <QString>
#include <QtQmlIntegration/qqmlintegration.h>

class SettingsLanguageCard : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the settings screen owns its cards")

    // "system", "en" or "es"; writing it stores the choice and applies it at once.
    Q_PROPERTY(QString languageSelection READ languageSelection WRITE setLanguageSelection NOTIFY languageChanged)

public:
    explicit SettingsLanguageCard(QObject* parent);

    [[nodiscard]] QString languageSelection() const;
    void setLanguageSelection(const QString& raw);

Q_SIGNALS:
    void languageChanged();
};
