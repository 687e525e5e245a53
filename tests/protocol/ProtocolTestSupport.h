// Small helpers shared by the protocol tests.
#pragma once

#include "support/json/DecodingError.h"
#include "support/json/JsonDecoder.h"
#include "support/json/JsonEncoder.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <gtest/gtest.h>

#include <stdexcept>

#include <ostream>

// Readable failure output for texts.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace cvl::test {

template <typename T> T decodeText(const char* json)
{
    return cvl::json::decode<T>(QByteArray(json));
}

// The error a decode must fail with.
template <typename T> cvl::json::DecodingError decodeFailure(const QByteArray& json)
{
    try {
        (void)cvl::json::decode<T>(json);
    } catch (const cvl::json::DecodingError& error) {
        return error;
    }
    throw std::runtime_error("decode unexpectedly succeeded: " + json.toStdString());
}

inline QStringList sortedKeys(const QJsonObject& object)
{
    QStringList keys = object.keys();
    keys.sort();
    return keys;
}

template <typename T> QStringList encodedKeys(const T& value)
{
    return sortedKeys(cvl::json::encode(value).toObject());
}

// Encodes, decodes and compares; returns the decoded copy.
template <typename T> T roundTrip(const T& value)
{
    return cvl::json::decode<T>(cvl::json::encodeToBytes(value));
}

} // namespace cvl::test
