#pragma once

#include "support/json/DecodingError.h"
#include "support/json/JsonDecoder.h"
#include "support/json/JsonEncoder.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace cvl::test {

inline QJsonObject jsonObject(const char* text)
{
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(text), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << text;
    return document.object();
}

// The decoding failure of `json` as T, or none when it decoded.
template <typename T> std::optional<cvl::json::DecodingError> decodingFailure(const QByteArray& json)
{
    try {
        (void)cvl::json::decode<T>(json);
    } catch (const cvl::json::DecodingError& error) {
        return error;
    }
    return std::nullopt;
}

template <typename T> T roundTrip(const T& value)
{
    return cvl::json::decode<T>(cvl::json::encodeToBytes(value));
}

} // namespace cvl::test

inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}
