/*
 * Finds a setting as trimmed text by trying the sources in turn and stopping at the first that is
 * not blank. configValue goes from the environment to the defaults, converted by defaultsText, and
 * last to releaseConfigValue, which passes the JSON member through configText. Blankness is judged
 * after conversion, so a stored false becomes "0", counts as a value and hides the later sources.
 */
#include "services/ConfigLookup.h"

#include "support/settings/BundleInfo.h"
#include "support/settings/UserDefaults.h"
#include "support/text/Trim.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

using namespace Qt::Literals::StringLiterals;

namespace {

// What the defaults hold under the key as text; numbers and booleans count, as a defaults
// string lookup gives them.
std::optional<QString> defaultsText(const cvl::UserDefaults& defaults, const QString& key)
{
    const auto type = defaults.typeOf(key);
    if (!type) {
        return std::nullopt;
    }
    switch (*type) {
    case cvl::UserDefaults::Type::string:
        return defaults.stringValue(key);
    case cvl::UserDefaults::Type::integer:
        return QString::number(*defaults.intValue(key));
    case cvl::UserDefaults::Type::real:
        return QString::number(*defaults.doubleValue(key), 'g', QLocale::FloatingPointShortest);
    case cvl::UserDefaults::Type::boolean:
        return *defaults.boolValue(key) ? u"1"_s : u"0"_s;
    // Bytes and lists have no text form here, so configValue goes on to the release file as if the
    // key were unset.
    case cvl::UserDefaults::Type::bytes:
    case cvl::UserDefaults::Type::list:
        break;
    }
    return std::nullopt;
}

} // namespace

QString configText(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Double: {
        const double number = value.toDouble();
        const auto whole = static_cast<qint64>(number);
        // Whole numbers inside 2^53, about 9.007e15, print as integers: 1000000 gives "1000000",
        // where the general format below would give "1e+06". 2.5 becomes 2 in the cast, differs
        // from the original and goes below.
        if (static_cast<double>(whole) == number && number > -9.0e15 && number < 9.0e15) {
            return QString::number(whole);
        }
        return QString::number(number, 'g', QLocale::FloatingPointShortest);
    }
    case QJsonValue::Bool:
        return value.toBool() ? u"1"_s : u"0"_s;
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        break;
    }
    return {};
}

std::optional<QString> releaseConfigValue(const QString& key)
{
    QFile file(cvl::BundleInfo::resourcesPath() + u"/release_config.json"_s);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    if (!document.isObject()) {
        return std::nullopt;
    }
    // A missing member is Undefined, which configText turns into empty text, so it ends in the
    // same blank check as null.
    const QString text = cvl::text::trimmed(configText(document.object().value(key)));
    if (text.isEmpty()) {
        return std::nullopt;
    }
    return text;
}

QString configValue(const QString& key, const cvl::UserDefaults& defaults)
{
    const QString environment = cvl::text::trimmed(qEnvironmentVariable(key.toUtf8().constData()));
    if (!environment.isEmpty()) {
        return environment;
    }
    if (const auto stored = defaultsText(defaults, key)) {
        const QString trimmed = cvl::text::trimmed(*stored);
        if (!trimmed.isEmpty()) {
            return trimmed;
        }
    }
    return releaseConfigValue(key).value_or(QString());
}
