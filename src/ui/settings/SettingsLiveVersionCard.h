#pragma once

// The Live version card's menu. The version chosen is the app state's own (`abletonVersion`),
// which the card's look reads and sets directly.

#include <QObject>
#include <QVariantList>
#include <QtQmlIntegration/qqmlintegration.h>

class SettingsLiveVersionCard : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the settings screen owns its cards")

public:
    explicit SettingsLiveVersionCard(QObject* parent);

    // The menu's items, in order: { text: "Live 10", value: "10" }, ...
    [[nodiscard]] Q_INVOKABLE static QVariantList abletonVersionOptions();
};
