#include "support/text/PluralRules.h"

#include <QHash>
#include <QMutex>

#include <unicode/locid.h>
#include <unicode/plurrule.h>
#include <unicode/unistr.h>

#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace cvl::text {

namespace {

// ICU builds a language's rules from its data on every forLocale: keep one per language. The
// rules' select is const and safe to share between threads.
const icu::PluralRules* rulesFor(const QString& languageCode)
{
    static QMutex mutex;
    static QHash<QString, std::shared_ptr<const icu::PluralRules>> cache;
    QMutexLocker lock(&mutex);
    auto found = cache.constFind(languageCode);
    if (found == cache.constEnd()) {
        UErrorCode status = U_ZERO_ERROR;
        std::shared_ptr<const icu::PluralRules> rules(
            icu::PluralRules::forLocale(icu::Locale(languageCode.toUtf8().constData()), status));
        if (U_FAILURE(status)) {
            rules.reset();
        }
        found = cache.insert(languageCode, std::move(rules));
    }
    return found->get();
}

} // namespace

QString pluralCategory(qint64 count, const QString& languageCode)
{
    const icu::PluralRules* rules = rulesFor(languageCode);
    if (rules == nullptr) {
        return u"other"_s;
    }
    // select(int32_t) would cut large counts; a double holds every count a screen shows exactly.
    const icu::UnicodeString keyword = rules->select(static_cast<double>(count));
    return QString(reinterpret_cast<const QChar*>(keyword.getBuffer()), keyword.length());
}

} // namespace cvl::text
