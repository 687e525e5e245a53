/*
 * Keeps the translator for Qt's own texts in step with the application's language, at start and on
 * each change.
 */
#include "services/QtTranslations.h"

#include "services/LocalizationManager.h"
#include "support/log/Logger.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

using namespace Qt::Literals::StringLiterals;

namespace cvl {

namespace {

const Logger& log()
{
    static const Logger logger(u"Localization"_s);
    return logger;
}

} // namespace

QtTranslations::QtTranslations(LocalizationManager& localization, QObject* parent)
    : QObject(parent)
{
    connect(&localization, &LocalizationManager::currentLocalizationIdentifierChanged, this,
        [this, &localization] { follow(localization.currentLocalizationIdentifier()); });
    // The signal reports changes only, so the language already set is applied here.
    follow(localization.currentLocalizationIdentifier());
}

QtTranslations::~QtTranslations()
{
    if (m_translator) {
        QCoreApplication::removeTranslator(m_translator.get());
    }
}

void QtTranslations::follow(const QString& language)
{
    // English needs no catalogue and becomes the empty string, which equals the initial "nothing
    // installed" state.
    const QString wanted = language == u"en"_s ? QString() : language;
    if (wanted == m_installedLanguage) {
        return;
    }
    // The old translator goes before the new one is loaded, so a failed load leaves English rather
    // than the previous language.
    if (m_translator) {
        QCoreApplication::removeTranslator(m_translator.get());
        m_translator.reset();
        m_installedLanguage.clear();
    }
    if (wanted.isEmpty()) {
        return;
    }
    // "qt_<language>" gathers the catalogues of every Qt module installed in that language.
    auto translator = std::make_unique<QTranslator>();
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    // On failure the installed language stays empty, so a later call for the same language tries
    // again.
    if (!translator->load(QLocale(wanted), u"qt"_s, u"_"_s, folder)) {
        log().notice(u"[l10n] Qt's own texts stay in English: no catalogue for the language"_s)
            .field(u"language"_s, wanted)
            .field(u"folder"_s, folder);
        return;
    }
    QCoreApplication::installTranslator(translator.get());
    // Qt does not take ownership of an installed translator, so it is kept here until it is
    // removed.
    m_translator = std::move(translator);
    m_installedLanguage = wanted;
}

} // namespace cvl
