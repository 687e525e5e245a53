/*
 * Builds the texts of JSON errors once, at construction, joining the description with a readable
 * path to the failing value.
 */
#include "support/json/DecodingError.h"

namespace cvl::json {

// `message()` reads the path and description members, so both must be declared before `m_what`.
DecodingError::DecodingError(Kind kind, QStringList codingPath, QString debugDescription)
    : m_kind(kind)
    , m_codingPath(std::move(codingPath))
    , m_debugDescription(std::move(debugDescription))
    , m_what(message().toStdString())
{
}

QString DecodingError::pathString(const QStringList& codingPath)
{
    QString text;
    for (const QString& component : codingPath) {
        // Index components attach without a dot: "items", "[2]", "name" become "items[2].name".
        if (component.startsWith(u'[') || text.isEmpty()) {
            text += component;
        } else {
            text += u'.' + component;
        }
    }
    return text;
}

QString DecodingError::pathString() const
{
    return pathString(m_codingPath);
}

QString DecodingError::message() const
{
    if (m_codingPath.isEmpty()) {
        return m_debugDescription;
    }
    return m_debugDescription + QStringLiteral(" (at ") + pathString() + u')';
}

EncodingError::EncodingError(QString description)
    : m_description(std::move(description))
    , m_what(m_description.toStdString())
{
}

} // namespace cvl::json
