/*
 * Checks how the app picks its language, how LocalizationManager looks up, fills and pluralizes
 * texts, and whether the bundled string tables agree with the code and with each other. The
 * manager tests set up small tables and a stored choice first and build the manager afterwards,
 * because it takes the choice when it is constructed. The table tests mostly work without a
 * manager: they scan the source tree for lookups and placeholders, or compare the tables text by
 * text. The source tree under CORVALUNE_SOURCE_DIR must therefore be present when they run.
 */
#include "QtPrinters.h"

#include "services/L10n.h"
#include "services/LocalizationManager.h"
#include "services/LocalizedFormat.h"
#include "support/text/PluralRules.h"
#include "support/settings/UserDefaults.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

TEST(LocalizationLanguageCode, PicksTheFirstSupportedPreferredLanguage)
{
    struct Case {
        AppLanguage choice;
        QStringList preferred;
        QString expected;
    };
    // The first entry with a supported language wins, whatever its region and whether written with
    // "-" or "_": fr-FR is passed over, and es-MX gives "es" although en-US follows. With no
    // match, or an empty list, the result is "en". An explicit choice ignores the list altogether.
    const Case cases[] = {
        { AppLanguage::system, { u"fr-FR"_s, u"es-MX"_s, u"en-US"_s }, u"es"_s },
        { AppLanguage::system, { u"de-DE"_s }, u"en"_s },
        { AppLanguage::system, { u"en-GB"_s, u"es-ES"_s }, u"en"_s },
        { AppLanguage::system, { u"C"_s, u"es_AR"_s }, u"es"_s },
        { AppLanguage::system, {}, u"en"_s },
        { AppLanguage::english, { u"es-MX"_s }, u"en"_s },
        { AppLanguage::spanish, { u"en-US"_s }, u"es"_s },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LocalizationManager::languageCode(c.choice, c.preferred), c.expected)
            << rawValue(c.choice).toStdString() << " " << c.preferred.join(u',').toStdString();
    }
}

// Holds what a manager is built from, so a test can change the settings or tables and then call
// make().
class LocalizationManagerTest : public ::testing::Test {
protected:
    cvl::UserDefaults defaults { QString() };
    QStringList preferred { u"fr-FR"_s, u"es-MX"_s, u"en-US"_s };
    // Spanish lacks one key on purpose, so that the fallback to English can be seen.
    LocalizationManager::Tables tables {
        { u"en"_s, { { u"common.both"_s, u"Both"_s }, { u"common.english_only"_s, u"English only"_s } } },
        { u"es"_s, { { u"common.both"_s, u"Ambos"_s } } },
    };

    std::unique_ptr<LocalizationManager> make()
    {
        // The lambda captures the fixture, so a manager must not outlive the test that made it.
        return std::make_unique<LocalizationManager>(
            defaults, [this] { return preferred; }, tables);
    }
};

TEST_F(LocalizationManagerTest, StartsWithTheStoredChoice)
{
    struct Case {
        std::optional<QString> stored;
        QString expected;
    };
    // With French unsupported, the fixture's preferred list resolves to Spanish, so "es" is what
    // following the system looks like here.
    const Case cases[] = {
        { std::nullopt, u"es"_s },
        { u"system"_s, u"es"_s },
        { u"fr"_s, u"es"_s }, // unknown choices mean system
        { u"en"_s, u"en"_s },
        { u"es"_s, u"es"_s },
    };
    for (const auto& c : cases) {
        if (c.stored) {
            defaults.setString(LocalizationManager::languageDefaultsKey(), *c.stored);
        } else {
            // The settings are shared by all rows, so a row without a stored choice has to clear
            // what another may have left.
            defaults.remove(LocalizationManager::languageDefaultsKey());
        }
        const auto manager = make();
        EXPECT_EQ(manager->currentLocalizationIdentifier(), c.expected) << c.stored.value_or(u"<none>"_s).toStdString();
        // Only the language is compared, which leaves the locale's territory open.
        EXPECT_EQ(manager->currentLocale().language(), QLocale(c.expected).language());
    }
    defaults.setString(LocalizationManager::languageDefaultsKey(), u"fr"_s);
    // The "es" seen above for "fr" shows only the outcome; this shows that the unknown choice
    // itself is read as system.
    EXPECT_EQ(make()->selectedLanguage(), AppLanguage::system);
}

TEST_F(LocalizationManagerTest, FallsBackToEnglishThenToTheKey)
{
    defaults.setString(LocalizationManager::languageDefaultsKey(), u"es"_s);
    const auto spanish = make();
    // The lookup goes through the current language's table, then the English one, and ends with
    // the key itself, so a missing text shows up as its key rather than as a blank.
    EXPECT_EQ(spanish->localized(u"common.both"_s), u"Ambos"_s);
    EXPECT_EQ(spanish->localized(u"common.english_only"_s), u"English only"_s);
    EXPECT_EQ(spanish->localized(u"common.nowhere"_s), u"common.nowhere"_s);

    defaults.setString(LocalizationManager::languageDefaultsKey(), u"en"_s);
    const auto english = make();
    EXPECT_EQ(english->localized(u"common.both"_s), u"Both"_s);
    EXPECT_EQ(english->localized(u"common.nowhere"_s), u"common.nowhere"_s);
}

TEST_F(LocalizationManagerTest, ApplyingPublishesEvenWhenNothingChanged)
{
    // Nothing is stored yet, so the manager starts in Spanish from the preferred list.
    const auto manager = make();
    QSignalSpy identifier(manager.get(), &LocalizationManager::currentLocalizationIdentifierChanged);
    QSignalSpy locale(manager.get(), &LocalizationManager::currentLocaleChanged);
    QSignalSpy revision(manager.get(), &LocalizationManager::revisionChanged);
    QSignalSpy selected(manager.get(), &LocalizationManager::selectedLanguageChanged);

    // Storing the choice alone does not change the texts.
    manager->setSelectedLanguage(AppLanguage::english);
    EXPECT_EQ(selected.count(), 1);
    EXPECT_EQ(defaults.stringValue(LocalizationManager::languageDefaultsKey()), u"en"_s);
    // Choosing and applying are separate steps: the choice is saved and announced at once, while
    // texts and locale stay Spanish until applyLanguage() runs.
    EXPECT_EQ(manager->currentLocalizationIdentifier(), u"es"_s);
    EXPECT_EQ(manager->localized(u"common.both"_s), u"Ambos"_s);

    manager->applyLanguage();
    EXPECT_EQ(manager->currentLocalizationIdentifier(), u"en"_s);
    EXPECT_EQ(manager->currentLocale(), QLocale(u"en"_s));
    EXPECT_EQ(manager->localized(u"common.both"_s), u"Both"_s);

    // The second call goes from English to English and must still emit each signal, so the counts
    // below are 2: one for the real change and one for the repeat.
    manager->applyLanguage();
    EXPECT_EQ(identifier.count(), 2);
    EXPECT_EQ(locale.count(), 2);
    EXPECT_EQ(revision.count(), 2);
    // The number itself moves with each apply. QML lookups can pass it as an extra argument, as in
    // L10n.string("history.title", L10n.revision), so that their bindings are evaluated again.
    EXPECT_EQ(manager->revision(), 2);
}

TEST(LocalizedFormat, FillsPlaceholdersInTheLocale)
{
    const QLocale english(u"en"_s);
    const QLocale spanish(u"es"_s);
    struct Case {
        QString format;
        QLocale locale;
        QVariantList arguments;
        QString expected;
    };
    // Plain placeholders take the arguments in order; "%2$@" picks one by its position, counted
    // from 1, and may repeat it. The locale decides the decimal mark, so 2.54 with one digit is
    // "2.5" or "2,5", but whole numbers get no grouping: 12000 stays "12000". The value
    // 12345678901 does not fit in 32 bits, which shows that %lld keeps the full width.
    const Case cases[] = {
        { u"%@ has %d songs"_s, english, { u"Sunday"_s, 12 }, u"Sunday has 12 songs"_s },
        { u"%lld sections"_s, english, { qint64(12345678901) }, u"12345678901 sections"_s },
        { u"%ld of %lu"_s, english, { -3, 4u }, u"-3 of 4"_s },
        { u"%2$@, %1$@"_s, english, { u"first"_s, u"second"_s }, u"second, first"_s },
        { u"%1$d/%2$d (%1$d)"_s, english, { 3, 7 }, u"3/7 (3)"_s },
        { u"100%% done"_s, english, {}, u"100% done"_s },
        { u"%.1f dB"_s, english, { 2.54 }, u"2.5 dB"_s },
        { u"%.1f dB"_s, spanish, { 2.54 }, u"2,5 dB"_s },
        { u"%d canciones"_s, spanish, { 12000 }, u"12000 canciones"_s },
        // Nothing to fill: the placeholder stays visible rather than turning into garbage.
        { u"%@ and %@"_s, english, { u"one"_s }, u"one and %@"_s },
        { u"50% off"_s, english, {}, u"50% off"_s },
        { u"ends with %"_s, english, {}, u"ends with %"_s },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatLocalized(c.format, c.locale, c.arguments), c.expected) << c.format.toStdString();
    }
}

TEST_F(LocalizationManagerTest, PluralTextsFollowTheLanguagesRules)
{
    // Builds the key of one plural form; each form is an ordinary table entry of its own.
    const auto form = [](const QString& category) { return LocalizationManager::pluralFormKey(u"common.songs"_s, category); };
    // The forms for one have no %@, so the extra argument "Set" is left unused and a count of 1
    // gives just "1 song".
    tables[u"en"_s].insert(form(u"one"_s), u"%d song"_s);
    tables[u"en"_s].insert(form(u"other"_s), u"%d songs in %@"_s);
    tables[u"es"_s].insert(form(u"one"_s), u"%d canción"_s);
    tables[u"es"_s].insert(form(u"other"_s), u"%d canciones en %@"_s);
    // Exists only in English and only as "other", which tests two fallbacks at once: to another
    // language and to another category.
    tables[u"en"_s].insert(LocalizationManager::pluralFormKey(u"common.english_count"_s, u"other"_s), u"%d items"_s);

    struct Case {
        const char* language;
        qint64 count;
        QString expected;
    };
    // Spanish has a third category ("many", for a million and more) that the table leaves out: it
    // takes "other".
    const Case cases[] = {
        { "en", 0, u"0 songs in Set"_s },
        { "en", 1, u"1 song"_s },
        { "en", 2, u"2 songs in Set"_s },
        { "en", 5, u"5 songs in Set"_s },
        { "es", 0, u"0 canciones en Set"_s },
        { "es", 1, u"1 canción"_s },
        { "es", 2, u"2 canciones en Set"_s },
        { "es", 5, u"5 canciones en Set"_s },
        { "es", 1000000, u"1000000 canciones en Set"_s },
    };
    for (const auto& c : cases) {
        defaults.setString(LocalizationManager::languageDefaultsKey(), QString::fromLatin1(c.language));
        const auto manager = make();
        // The count comes first and the extra arguments follow: with 2 and "Set", "%d songs in %@"
        // becomes "2 songs in Set".
        EXPECT_EQ(manager->pluralText(u"common.songs"_s, c.count, { u"Set"_s }), c.expected)
            << c.language << " " << c.count;
        // Even a count of 1 reads "1 items" here, because the text has no form for "one" and
        // "other" steps in.
        EXPECT_EQ(manager->plural(u"common.english_count"_s, c.count), QString::number(c.count) + u" items"_s)
            << "falls back to English in " << c.language;
        // When no form is found in either table, the result is the plain key, without a category
        // suffix.
        EXPECT_EQ(manager->plural(u"common.nowhere"_s, c.count), u"common.nowhere"_s);
    }
}

TEST(PluralCategories, AreIcusRulesForTheLanguage)
{
    struct Case {
        const char* language;
        qint64 count;
        const char* category;
    };
    // These are the raw categories, before any table is consulted: Spanish 1000000 is "many" here,
    // and it is the manager that turns to "other" when a table has no such form. The sign does not
    // count, so -1 is "one" like 1.
    const Case cases[] = {
        { "en", 0, "other" },
        { "en", 1, "one" },
        { "en", 2, "other" },
        { "es", 0, "other" },
        { "es", 1, "one" },
        { "es", 5, "other" },
        { "es", 1000000, "many" },
        { "en", -1, "one" },
        { "en", 5000000000, "other" },
        { "zz-not-a-language", 1, "other" }, // ICU's root rules know one form
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cvl::text::pluralCategory(c.count, QString::fromLatin1(c.language)), QString::fromLatin1(c.category))
            << c.language << " " << c.count;
    }
}

// ---- the bundled string tables ----------------------------------------------------------------

// The lookups written in the code: L10n::string(u"key"_s), L10n::format(u"key"_s, ...) and
// L10n::plural(u"key"_s, count, ...) in C++, L10n.string("key", ...), L10n.format("key", ...) and
// L10n.plural("key", count, ...) in QML. A plural lookup is listed by the key of its "other" form,
// which every plural text has, so a plural key looked up as a plain text (or the other way round)
// is reported as missing.
QSet<QString> keysUsedIn(const QString& source)
{
    // Only a key written as a literal directly after the parenthesis is found; one held in a
    // variable or put together at run time is not seen. The gaps may include line breaks, so a
    // call wrapped before its key still matches.
    static const QRegularExpression lookup(
        uR"re(\bL10n\s*(?:::|\.)\s*(string|format|plural)\s*\(\s*u?"([^"\\]*)")re"_s);
    QSet<QString> keys;
    for (auto it = lookup.globalMatch(source); it.hasNext();) {
        const auto match = it.next();
        // A plural lookup of "history.song_count" is listed as "history.song_count#other", while
        // the other two functions list the key unchanged.
        keys.insert(match.captured(1) == u"plural"_s ? LocalizationManager::pluralFormKey(match.captured(2), u"other"_s)
                                                      : match.captured(2));
    }
    return keys;
}

TEST(StringTables, TheScannerFindsEveryLookupForm)
{
    // Covers both languages' syntax, including a space after the parenthesis. The call to
    // localized() must not be reported, since only lookups through L10n count.
    const QString source = uR"src(
        title = L10n::string(u"settings.language.title"_s);
        text = L10n::format(u"pco_setup.error.save_credentials"_s, description);
        Text { text: L10n.string("history.title", L10n.revision) }
        Text { text: L10n.format( "history.count", [count], L10n.revision) }
        Text { text: L10n.plural("history.song_count", count, L10n.revision) }
        label = L10n::plural(u"generate.stems.candidates_found"_s, count);
        other = localized(u"not.a.lookup"_s);
    )src"_s;
    EXPECT_EQ(keysUsedIn(source),
        (QSet<QString> { u"settings.language.title"_s, u"pco_setup.error.save_credentials"_s, u"history.title"_s,
            u"history.count"_s, u"history.song_count#other"_s, u"generate.stems.candidates_found#other"_s }));
}

TEST(StringTables, EveryKeyUsedInTheCodeHasATextInEveryLanguage)
{
    const auto& tables = LocalizationManager::bundledTables();
    // Checked with ASSERT before the scan: a table that failed to load would otherwise report
    // every key in the code as missing.
    ASSERT_EQ(tables.size(), LocalizationManager::supportedLanguageCodes().size());
    for (const QString& code : LocalizationManager::supportedLanguageCodes()) {
        ASSERT_FALSE(tables.value(code).isEmpty()) << "table " << code.toStdString() << " did not load";
    }

    QDirIterator files(QStringLiteral(CORVALUNE_SOURCE_DIR "/src"), { u"*.cpp"_s, u"*.h"_s, u"*.qml"_s }, QDir::Files,
        QDirIterator::Subdirectories);
    int scanned = 0;
    while (files.hasNext()) {
        QFile file(files.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
        ++scanned;
        for (const QString& key : keysUsedIn(QString::fromUtf8(file.readAll()))) {
            for (const QString& code : LocalizationManager::supportedLanguageCodes()) {
                // EXPECT rather than ASSERT, so one run lists all the missing texts with the files
                // that use them.
                EXPECT_TRUE(tables.value(code).contains(key))
                    << "\"" << key.toStdString() << "\" used in " << file.fileName().toStdString() << " has no text in "
                    << code.toStdString() << ".json";
            }
        }
    }
    // With a wrong source path the loop would find no files and the test would pass without
    // checking anything.
    EXPECT_GT(scanned, 0);
}

// The generate screen's options tell what this engine does: sections are heard offline in the
// guide track's spoken cues, which takes seconds, not minutes; no recogniser it does not use is
// named.
TEST(StringTables, TheMarkerOptionsSayWhatTheEngineDoes)
{
    const auto& tables = LocalizationManager::bundledTables();
    const QStringList keys { u"generate.options.markers.regular.subtitle"_s, u"generate.options.markers.ableset.subtitle"_s,
        u"generate.options.markers.sections.subtitle"_s, u"generate.options.markers.off.subtitle"_s,
        u"generate.options.labels.time_note"_s, u"ct.role.marker_source.description"_s };
    for (const QString& code : { u"en"_s, u"es"_s }) {
        for (const QString& key : keys) {
            const QString text = tables.value(code).value(key);
            // A missing key gives an empty string, which would pass the check for the unwanted
            // name below, so it has to be caught here.
            EXPECT_FALSE(text.isEmpty()) << key.toStdString();
            EXPECT_FALSE(text.contains(u"Whisper"_s, Qt::CaseInsensitive)) << code.toStdString() << ": " << text.toStdString();
        }
        const QString note = tables.value(code).value(u"generate.options.labels.time_note"_s);
        // The note must name the unit in its own language; a Spanish table with the English
        // sentence copied in would fail.
        EXPECT_TRUE(note.contains(code == u"en"_s ? u"seconds"_s : u"segundos"_s)) << note.toStdString();
        EXPECT_TRUE(tables.value(code).value(u"generate.options.markers.sections.subtitle"_s).contains(u"Live 11"_s));
    }
    EXPECT_TRUE(tables.value(u"en"_s).value(u"generate.options.markers.ableset.subtitle"_s).contains(u"> Section"_s));
}

// A field's placeholder is read as words like any label, so it comes from the tables; only an
// example path, the same in every language, is written out.
TEST(StringTables, NoFieldPlaceholderIsWrittenOutInOneLanguage)
{
    // Matches only when a non-empty literal directly follows the colon, so placeholderText:
    // L10n.string("...") is passed over.
    static const QRegularExpression literal(uR"re(placeholderText\s*:\s*"([^"]+)")re"_s);
    QDirIterator files(QStringLiteral(CORVALUNE_SOURCE_DIR "/src"), { u"*.qml"_s }, QDir::Files,
        QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
        const QString source = QString::fromUtf8(file.readAll());
        for (auto it = literal.globalMatch(source); it.hasNext();) {
            const QString text = it.next().captured(1);
            // The leading slash is what marks a text as an example path.
            EXPECT_TRUE(text.startsWith(u'/')) << "\"" << text.toStdString() << "\" in " << file.fileName().toStdString();
        }
    }
}

TEST(StringTables, TranslationsMatchTheEnglishTable)
{
    // Matches an optional position, an optional precision, up to two "l" and the kind of argument.
    // The length stays part of the match, so "%d" in one language and "%lld" in the other count as
    // different.
    static const QRegularExpression placeholder(uR"(%(?:\d+\$)?(?:\.\d+)?l{0,2}[@diuf])"_s);
    const auto placeholders = [](const QString& text) {
        QStringList found;
        for (auto it = placeholder.globalMatch(text); it.hasNext();) {
            QString match = it.next().captured();
            // Positions may be reordered; the kind of each argument may not.
            match.remove(QRegularExpression(uR"(\d+\$)"_s));
            found.append(match);
        }
        // Sorting removes the order: "%2$@ %1$d" and "%1$d %2$@" both become "%@", "%d" and so
        // compare equal.
        found.sort();
        return found;
    };
    const auto& tables = LocalizationManager::bundledTables();
    const auto english = tables.value(u"en"_s);
    for (const QString& code : LocalizationManager::supportedLanguageCodes()) {
        const auto table = tables.value(code);
        // Compared as sets, which catches both a key without a translation and a leftover key that
        // English no longer has.
        EXPECT_EQ(QSet<QString>(table.keyBegin(), table.keyEnd()), QSet<QString>(english.keyBegin(), english.keyEnd()))
            << code.toStdString() << ".json and en.json have different keys";
        for (auto it = table.begin(); it != table.end(); ++it) {
            EXPECT_FALSE(it.value().trimmed().isEmpty()) << code.toStdString() << ": " << it.key().toStdString();
            // A plural text has a form for one and for every other count, in every language.
            if (const qsizetype hash = it.key().indexOf(u'#'); hash >= 0) {
                // Starts from any form that exists: "history.song_count#one" is cut at the "#",
                // and both "one" and "other" are then looked for under "history.song_count".
                for (const QString& category : { u"one"_s, u"other"_s }) {
                    EXPECT_TRUE(table.contains(LocalizationManager::pluralFormKey(it.key().left(hash), category)))
                        << code.toStdString() << ": " << it.key().left(hash).toStdString() << " has no " << category.toStdString();
                }
            }
            // Plural forms are compared like with like, "one" against the English "one", so a form
            // for one may leave out a placeholder as long as both languages do.
            EXPECT_EQ(placeholders(it.value()), placeholders(english.value(it.key())))
                << code.toStdString() << ": " << it.key().toStdString();
        }
    }
}

// Spanish has one word for stems, "stems", and keeps "pista" for what it means, a track of the
// Live set: a team reading "6 pistas" on the result and "tu biblioteca de pistas" on the chooser
// would take them for the same thing.
TEST(StringTables, SpanishNamesStemsAndTracksEachWithItsOwnWord)
{
    // The word boundaries matter: without them "system" would count as naming a stem.
    static const QRegularExpression englishStem(uR"(\bstems?\b)"_s, QRegularExpression::CaseInsensitiveOption);
    // Lanes count as tracks too, so a Spanish text may say "pista" where the English says "lane".
    static const QRegularExpression englishTrack(
        uR"(\b(?:tracks?|lanes?)\b)"_s, QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression spanishStem(uR"(\bstems?\b)"_s, QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression spanishTrack(uR"(\bpistas?\b)"_s, QRegularExpression::CaseInsensitiveOption);
    const auto& tables = LocalizationManager::bundledTables();
    const auto english = tables.value(u"en"_s);
    const auto spanish = tables.value(u"es"_s);
    for (auto it = spanish.begin(); it != spanish.end(); ++it) {
        const QString en = english.value(it.key());
        // The two checks run in opposite directions. Where English names a stem, Spanish must say
        // "stem" or "stems"; where Spanish says "pista", English must name a track or lane. An
        // English text about tracks may still be translated without "pista".
        if (en.contains(englishStem)) {
            EXPECT_TRUE(it.value().contains(spanishStem))
                << it.key().toStdString() << ": stems are \"stems\" in Spanish: " << it.value().toStdString();
        }
        if (it.value().contains(spanishTrack)) {
            EXPECT_TRUE(en.contains(englishTrack))
                << it.key().toStdString() << ": \"pista\" is a track, and \"" << en.toStdString() << "\" names none";
        }
    }
}

TEST(StringTables, SharedLookupUsesTheBundledTables)
{
    cvl::UserDefaults defaults { QString() };
    // Stored before the manager is built, and it alone decides the language, as the preferred list
    // below is empty.
    defaults.setString(LocalizationManager::languageDefaultsKey(), u"es"_s);
    LocalizationManager manager(
        defaults, [] { return QStringList(); }, LocalizationManager::bundledTables());
    // The L10n functions go through this shared pointer, so it has to be set before the first
    // lookup.
    LocalizationManager::setShared(&manager);
    EXPECT_EQ(L10n::string(u"settings.language.title"_s), u"Idioma"_s);
    // The description fills the placeholder in the Spanish text, so this covers lookup and
    // formatting together.
    EXPECT_EQ(L10n::format(u"pco_setup.error.save_credentials"_s, u"Sin acceso."_s),
        u"No se pudieron guardar tus credenciales de Planning Center. Sin acceso."_s);
    // The manager is a local object, so the shared pointer is cleared before it goes out of scope;
    // otherwise later lookups in the same process would use a destroyed manager. The checks above
    // are EXPECTs, so a failing one still gets this far.
    LocalizationManager::setShared(nullptr);
}

} // namespace
