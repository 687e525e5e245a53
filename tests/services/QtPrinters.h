/*
 * Prints strings, byte arrays and string lists in double quotes. GoogleTest finds these global
 * overloads by argument-dependent lookup, because Qt's own types live in the global namespace too.
 */
#pragma once

// Readable failure output for Qt values in GoogleTest assertions.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <ostream>

inline void PrintTo(const QString& value, std::ostream* out)
{
    *out << '"' << value.toStdString() << '"';
}

inline void PrintTo(const QByteArray& value, std::ostream* out)
{
    *out << '"' << value.toStdString() << '"';
}

inline void PrintTo(const QStringList& value, std::ostream* out)
{
    *out << '[';
    for (qsizetype i = 0; i < value.size(); ++i) {
        *out << (i ? ", " : "") << '"' << value[i].toStdString() << '"';
    }
    *out << ']';
}
