/*
 * Builds the menu of Live versions from a fixed list, in ascending order.
 */
#include "ui/settings/SettingsLiveVersionCard.h"

#include "state/CorvaluneAppState.h"

#include <QVariantMap>

using namespace Qt::Literals::StringLiterals;

SettingsLiveVersionCard::SettingsLiveVersionCard(QObject* parent)
    : QObject(parent)
{
}

QVariantList SettingsLiveVersionCard::abletonVersionOptions()
{
    QVariantList options;
    for (const AbletonVersion version : { AbletonVersion::v10, AbletonVersion::v11, AbletonVersion::v12 }) {
        const QString raw = rawValue(version);
        // The value stays the bare raw text and only the label gets the prefix: "10" is shown as
        // "Live 10".
        options.append(QVariantMap { { u"text"_s, u"Live "_s + raw }, { u"value"_s, raw } });
    }
    return options;
}
