#pragma once

#include "services/AppLanguage.h"

#include <QHash>
#include <QLocale>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>
#include <optional>

namespace cvl {
class UserDefaults;
}

// The language of every user-visible text. Texts are looked up by key ("settings.language.title")
// in the string table of the current language, then in the English table, and last the key itself
// is shown. The tables are resources/strings/<code>.json (see docs/localization.md).
//
// The current language changes only through `applyLanguage`: the settings screen stores the new
// choice in `selectedLanguage` and then applies it. Every apply publishes the language and the
// locale again and raises `revision`, even when nothing changed, so bindings that read `revision`
// re-evaluate their texts.
//
// Lives on the main thread; the lookup itself takes no lock and may be used while building error
// descriptions.
class LocalizationManager : public QObject {
    Q_OBJECT
    // The user's choice as its raw value ("system", "en", "es"); kept in the user defaults under
    // "cvl_app_language".
    Q_PROPERTY(QString selectedLanguage READ selectedLanguageRawValue WRITE setSelectedLanguageRawValue NOTIFY
            selectedLanguageChanged)
    // The locale of the current language; placeholders are filled with it.
    Q_PROPERTY(QLocale currentLocale READ currentLocale NOTIFY currentLocaleChanged)
    // The current language code, "en" or "es".
    Q_PROPERTY(QString currentLocalizationIdentifier READ currentLocalizationIdentifier NOTIFY
            currentLocalizationIdentifierChanged)
    // Raised at every applyLanguage; QML bindings pass it to `string` so they follow the language.
    Q_PROPERTY(int revision READ revision NOTIFY revisionChanged)

public:
    // Language code → key → text; each form of a plural text under its own key (pluralFormKey).
    using Tables = QHash<QString, QHash<QString, QString>>;
    // The operating system's preferred languages, most preferred first ("es-MX", "en-US").
    using PreferredLanguages = std::function<QStringList()>;

    // The user defaults key of the choice.
    static QString languageDefaultsKey(); // "cvl_app_language"
    // "en", "es".
    static QStringList supportedLanguageCodes();

    // The process-wide instance (standard user defaults, the system's languages, the bundled
    // tables), made on first use on the main thread.
    [[nodiscard]] static LocalizationManager& shared();
    // Tests: make `manager` the shared instance (the caller keeps ownership); nullptr goes back
    // to the application's own.
    static void setShared(LocalizationManager* manager);

    LocalizationManager(
        cvl::UserDefaults& defaults, PreferredLanguages preferredLanguages, Tables tables, QObject* parent = nullptr);

    // The tables compiled into the application, parsed once.
    [[nodiscard]] static const Tables& bundledTables();
    // The system's preferred languages as Qt reports them (LANGUAGE, LC_MESSAGES, LANG).
    [[nodiscard]] static QStringList systemPreferredLanguages();
    // The code a choice stands for: the first supported language among `preferred` for
    // `system` (else "en").
    [[nodiscard]] static QString languageCode(AppLanguage language, const QStringList& preferred);

    [[nodiscard]] AppLanguage selectedLanguage() const;
    void setSelectedLanguage(AppLanguage language);
    [[nodiscard]] QString selectedLanguageRawValue() const { return rawValue(selectedLanguage()); }
    // An unknown raw value is stored as it is and reads as `system`.
    void setSelectedLanguageRawValue(const QString& raw);

    [[nodiscard]] QLocale currentLocale() const { return m_currentLocale; }
    [[nodiscard]] QString currentLocalizationIdentifier() const { return m_currentLocalizationIdentifier; }
    [[nodiscard]] int revision() const { return m_revision; }

    // The key's text in the current language, else in English, else the key. Never fails.
    [[nodiscard]] Q_INVOKABLE QString localized(const QString& key) const;
    // The lookup for QML: `L10n.string("settings.language.title", L10n.revision)`. The revision
    // is not used; passing it makes the binding depend on the language.
    [[nodiscard]] Q_INVOKABLE QString string(const QString& key, int revision = 0) const;
    // The key's text with its placeholders filled in the current locale (QML:
    // `L10n.format("pco_setup.error.save_credentials", [detail], L10n.revision)`).
    [[nodiscard]] Q_INVOKABLE QString format(const QString& key, const QVariantList& arguments, int revision = 0) const;

    // The form of a text with a count that the current language's plural rules pick for `count`,
    // filled with `count` as its first argument and then `arguments`. A plural text is a JSON
    // object in the tables, one member per plural category ("one", "other", ...); a category the
    // table lacks uses "other", a language lacking the text uses English, and last the key.
    [[nodiscard]] QString pluralText(const QString& key, qint64 count, const QVariantList& arguments = {}) const;
    // The same for QML, where the count is the only argument:
    // `L10n.plural("generate.song_review.count", songs.count, L10n.revision)`.
    [[nodiscard]] Q_INVOKABLE QString plural(const QString& key, qint64 count, int revision = 0) const;
    // The key under which a table keeps one plural form ("generate.song_review.count#one").
    [[nodiscard]] static QString pluralFormKey(const QString& key, const QString& category);

    // Recomputes the current language from `selectedLanguage` and publishes it.
    Q_INVOKABLE void applyLanguage();

Q_SIGNALS:
    void selectedLanguageChanged();
    void currentLocaleChanged();
    void currentLocalizationIdentifierChanged();
    void revisionChanged();

private:
    [[nodiscard]] QString lookup(const QString& code, const QString& key) const;
    [[nodiscard]] std::optional<QString> pluralForm(const QString& code, const QString& key, qint64 count) const;

    cvl::UserDefaults& m_defaults;
    PreferredLanguages m_preferredLanguages;
    Tables m_tables;
    QLocale m_currentLocale;
    QString m_currentLocalizationIdentifier;
    int m_revision = 0;
};
