/*
 * Passes the language choice to and from the shared LocalizationManager and keeps no copy, so its
 * signal also reports changes made elsewhere.
 */
#include "ui/settings/SettingsLanguageCard.h"

#include "services/LocalizationManager.h"

SettingsLanguageCard::SettingsLanguageCard(QObject* parent)
    : QObject(parent)
{
    connect(&LocalizationManager::shared(), &LocalizationManager::selectedLanguageChanged, this,
        &SettingsLanguageCard::languageChanged);
}

QString SettingsLanguageCard::languageSelection() const
{
    return LocalizationManager::shared().selectedLanguageRawValue();
}

void SettingsLanguageCard::setLanguageSelection(const QString& raw)
{
    LocalizationManager& localization = LocalizationManager::shared();
    localization.setSelectedLanguageRawValue(raw);
    // Takes no argument, so the choice must be set first.
    localization.applyLanguage();
}
