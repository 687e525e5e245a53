/*
 * Turns text keys into text in the user's language. The JSON tables are parsed once into flat
 * maps, and a lookup goes from the current language to English and then to the key. The stored
 * choice stays in the user defaults and is read anew on request, while the language in use is a
 * cached code and locale that only the constructor and applyLanguage set. Plural forms sit in the
 * same maps under composed keys, and formatLocalized fills the placeholders.
 */
#include "services/LocalizationManager.h"

#include "services/LocalizedFormat.h"
#include "support/log/Logger.h"
#include "support/settings/UserDefaults.h"
#include "support/text/PluralRules.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString englishCode = u"en"_s;

QMutex& sharedMutex()
{
    static QMutex mutex;
    return mutex;
}

// Read and written only while sharedMutex is held. Null means that shared() returns the
// application's own instance.
LocalizationManager*& sharedOverride()
{
    static LocalizationManager* manager = nullptr;
    return manager;
}

// A table that cannot be opened or parsed gives an empty map instead of a failure, so its keys
// fall through to English and at last show as themselves.
QHash<QString, QString> loadTable(const QString& code)
{
    static const cvl::Logger log(u"Localization"_s);
    QFile file(u":/corvalune/strings/"_s + code + u".json"_s);
    if (!file.open(QIODevice::ReadOnly)) {
        log.error(u"[l10n] string table missing"_s).field(u"language"_s, code);
        return {};
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (!document.isObject()) {
        log.error(u"[l10n] string table unreadable"_s)
            .field(u"language"_s, code)
            .field(u"error"_s, error.errorString());
        return {};
    }
    QHash<QString, QString> table;
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (it.value().isString()) {
            table.insert(it.key(), it.value().toString());
        } else if (it.value().isObject()) {
            // Plural forms are flattened into the same map: {"songs": {"one": "A", "other": "B"}}
            // becomes "songs#one" and "songs#other". The bare key "songs" gets no entry, so a
            // plain lookup does not find a plural text.
            const QJsonObject forms = it.value().toObject();
            for (auto form = forms.begin(); form != forms.end(); ++form) {
                if (form.value().isString()) {
                    table.insert(LocalizationManager::pluralFormKey(it.key(), form.key()), form.value().toString());
                }
            }
        }
    }
    return table;
}

} // namespace

QString LocalizationManager::languageDefaultsKey()
{
    return u"cvl_app_language"_s;
}

QStringList LocalizationManager::supportedLanguageCodes()
{
    return { u"en"_s, u"es"_s };
}

// The override is checked on every call, so setShared takes effect at the next one, but a
// reference obtained earlier still points to the previous manager. The lock is released before the
// application's instance is built.
LocalizationManager& LocalizationManager::shared()
{
    {
        QMutexLocker lock(&sharedMutex());
        if (LocalizationManager* manager = sharedOverride()) {
            return *manager;
        }
    }
    // Never destroyed: screens and error texts may still ask for text during shutdown.
    static LocalizationManager* const instance = [] {
        auto* manager
            = new LocalizationManager(cvl::UserDefaults::standard(), &systemPreferredLanguages, bundledTables());
        // The first call may come from a worker thread, and a QObject belongs to the thread that
        // creates it. The move has to happen here because an object can only be pushed away from
        // its own thread.
        if (QCoreApplication* app = QCoreApplication::instance()) {
            manager->moveToThread(app->thread());
        }
        return manager;
    }();
    return *instance;
}

void LocalizationManager::setShared(LocalizationManager* manager)
{
    QMutexLocker lock(&sharedMutex());
    sharedOverride() = manager;
}

const LocalizationManager::Tables& LocalizationManager::bundledTables()
{
    static const Tables tables = [] {
        Tables loaded;
        // Each supported code gets an entry even when its table failed to load; the entry is then
        // an empty map.
        for (const QString& code : supportedLanguageCodes()) {
            loaded.insert(code, loadTable(code));
        }
        return loaded;
    }();
    return tables;
}

QStringList LocalizationManager::systemPreferredLanguages()
{
    return QLocale::system().uiLanguages();
}

QString LocalizationManager::languageCode(AppLanguage language, const QStringList& preferred)
{
    switch (language) {
    case AppLanguage::english:
        return u"en"_s;
    case AppLanguage::spanish:
        return u"es"_s;
    case AppLanguage::system:
        break;
    }
    // The order of the user's preferences decides, not the order of the supported codes: with
    // "fr-FR", "es-MX", "en-US" French is passed over and "es" is returned. The region plays no
    // part.
    const QStringList supported = supportedLanguageCodes();
    for (const QString& entry : preferred) {
        const QLocale locale(entry);
        // QLocale turns a name it does not recognize into the C locale, which says nothing about
        // the user's language.
        if (locale.language() == QLocale::C || locale.language() == QLocale::AnyLanguage) {
            continue;
        }
        const QString code = QLocale::languageToCode(locale.language());
        if (supported.contains(code)) {
            return code;
        }
    }
    return englishCode;
}

LocalizationManager::LocalizationManager(
    cvl::UserDefaults& defaults, PreferredLanguages preferredLanguages, Tables tables, QObject* parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_preferredLanguages(std::move(preferredLanguages))
    , m_tables(std::move(tables))
{
    // The setters only write to the defaults and leave the signal to this connection, so a change
    // of the key made elsewhere is announced in the same way. The language in use does not change
    // here.
    connect(&m_defaults, &cvl::UserDefaults::valueChanged, this, [this](const QString& key) {
        if (key == languageDefaultsKey()) {
            Q_EMIT selectedLanguageChanged();
        }
    });
    m_currentLocalizationIdentifier = languageCode(selectedLanguage(), m_preferredLanguages());
    m_currentLocale = QLocale(m_currentLocalizationIdentifier);
}

// A missing value and an unknown one both read as system. Between a new choice and applyLanguage
// this can differ from the language in use.
AppLanguage LocalizationManager::selectedLanguage() const
{
    const auto stored = m_defaults.stringValue(languageDefaultsKey());
    return stored ? appLanguageFromRawValue(*stored).value_or(AppLanguage::system) : AppLanguage::system;
}

void LocalizationManager::setSelectedLanguage(AppLanguage language)
{
    m_defaults.setString(languageDefaultsKey(), rawValue(language));
}

void LocalizationManager::setSelectedLanguageRawValue(const QString& raw)
{
    m_defaults.setString(languageDefaultsKey(), raw);
}

// Returns the key itself on a miss, which is how localized recognizes one. A code outside the
// supported list uses the English table.
QString LocalizationManager::lookup(const QString& code, const QString& key) const
{
    const QString tableCode = supportedLanguageCodes().contains(code) ? code : englishCode;
    const auto table = m_tables.constFind(tableCode);
    if (table == m_tables.constEnd()) {
        return key;
    }
    return table->value(key, key);
}

QString LocalizationManager::localized(const QString& key) const
{
    const QString text = lookup(m_currentLocalizationIdentifier, key);
    if (text != key || m_currentLocalizationIdentifier == englishCode) {
        return text;
    }
    return lookup(englishCode, key);
}

QString LocalizationManager::string(const QString& key, int /*revision*/) const
{
    return localized(key);
}

QString LocalizationManager::format(const QString& key, const QVariantList& arguments, int /*revision*/) const
{
    return formatLocalized(localized(key), m_currentLocale, arguments);
}

QString LocalizationManager::pluralFormKey(const QString& key, const QString& category)
{
    return key + u'#' + category;
}

// Tries the exact category first and then "other". An empty result, unlike the key that lookup
// returns, lets pluralText tell a miss from a text.
std::optional<QString> LocalizationManager::pluralForm(const QString& code, const QString& key, qint64 count) const
{
    const auto table = m_tables.constFind(code);
    if (table == m_tables.constEnd()) {
        return std::nullopt;
    }
    for (const QString& category : { cvl::text::pluralCategory(count, code), u"other"_s }) {
        const auto form = table->constFind(pluralFormKey(key, category));
        if (form != table->constEnd()) {
            return *form;
        }
    }
    return std::nullopt;
}

QString LocalizationManager::pluralText(const QString& key, qint64 count, const QVariantList& arguments) const
{
    const QString code
        = supportedLanguageCodes().contains(m_currentLocalizationIdentifier) ? m_currentLocalizationIdentifier : englishCode;
    std::optional<QString> text = pluralForm(code, key, count);
    // The English code is passed on as well, so the count is classified by English plural rules to
    // match the English text.
    if (!text && code != englishCode) {
        text = pluralForm(englishCode, key, count);
    }
    if (!text) {
        return key;
    }
    // The count comes first, so in a plural text "%1$d" is the count and the caller's own
    // arguments start at position 2.
    QVariantList filled { QVariant::fromValue(count) };
    filled.append(arguments);
    return formatLocalized(*text, m_currentLocale, filled);
}

QString LocalizationManager::plural(const QString& key, qint64 count, int /*revision*/) const
{
    return pluralText(key, count);
}

// Calls the preferred languages function again, so a choice of system follows its present answer.
// The revision is raised last: bindings that depend on it re-evaluate when both the code and the
// locale are already new.
void LocalizationManager::applyLanguage()
{
    m_currentLocalizationIdentifier = languageCode(selectedLanguage(), m_preferredLanguages());
    Q_EMIT currentLocalizationIdentifierChanged();
    m_currentLocale = QLocale(m_currentLocalizationIdentifier);
    Q_EMIT currentLocaleChanged();
    ++m_revision;
    Q_EMIT revisionChanged();
}
