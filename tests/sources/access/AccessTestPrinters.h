/*
 * Prints strings, string lists and enum texts when a GoogleTest assertion fails. GoogleTest finds
 * a PrintTo overload through the type of its argument, so these stand in the global namespace
 * beside those types, and they are inline so that several test sources can include them.
 */
#pragma once

// Readable failure output for the Qt values these tests compare.

#include "sources/SetBuilderReadinessStatus.h"
#include "sources/SetBuilderSourceAccessStatus.h"

#include <QString>
#include <QStringList>

#include <ostream>

inline void PrintTo(const QString& value, std::ostream* out)
{
    *out << '"' << value.toStdString() << '"';
}

inline void PrintTo(const QStringList& value, std::ostream* out)
{
    *out << '[';
    // The separator is written before every element but the first.
    for (qsizetype i = 0; i < value.size(); ++i) {
        *out << (i ? ", " : "") << '"' << value[i].toStdString() << '"';
    }
    *out << ']';
}

inline void PrintTo(SetBuilderSourceAccessStatus value, std::ostream* out)
{
    *out << rawValue(value).toStdString();
}

inline void PrintTo(SetBuilderSourceAccessRootKind value, std::ostream* out)
{
    *out << rawValue(value).toStdString();
}

inline void PrintTo(SetBuilderReadinessStatus value, std::ostream* out)
{
    *out << rawValue(value).toStdString();
}
