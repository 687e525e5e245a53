#pragma once

// Qt's own texts in the app's language: the buttons, labels and messages of Qt's folder and file
// chooser and of its other stock pieces come from Qt's translation catalogues (Debian's
// qt6-translations-l10n), not from the app's string tables. This follows the localisation
// manager: the catalogue of the current language is installed while that language is in use,
// and none for English, which is what Qt's texts are written in.

#include <QObject>
#include <QString>

#include <memory>

class LocalizationManager;
class QTranslator;

namespace cvl {

class QtTranslations : public QObject {
    Q_OBJECT

public:
    // Installs the catalogue of `localization`'s current language and follows its changes.
    explicit QtTranslations(LocalizationManager& localization, QObject* parent = nullptr);
    ~QtTranslations() override;

    // The language whose catalogue is installed ("es"); empty when Qt speaks its own English.
    [[nodiscard]] QString installedLanguage() const { return m_installedLanguage; }

private:
    void follow(const QString& language);

    std::unique_ptr<QTranslator> m_translator;
    QString m_installedLanguage;
};

} // namespace cvl
