// Helpers shared by the playback record tests.
#pragma once

#include "support/json/DecodingError.h"
#include "support/json/JsonDecoder.h"
#include "support/json/JsonEncoder.h"

#include "common/TestSupport.h"

#include <gtest/gtest.h>

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <ostream>

inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace cvl::test::playback {

inline QJsonObject parseObject(const QByteArray& text)
{
    return cvl::json::Value::parse(text).json().toObject();
}

inline QByteArray fixture(const char* name)
{
    return cvl::test::readFixture(QStringLiteral("engine/playback/") + QLatin1String(name));
}

// Keys of an encoded object, in sorted order.
inline QStringList keysOf(const QJsonObject& object)
{
    QStringList keys = object.keys();
    keys.sort();
    return keys;
}

// Encodes, decodes the result again and hands it back: what the engine would get and send back.
template <typename T> T reencoded(const T& record)
{
    return cvl::json::decode<T>(cvl::json::encodeToBytes(record));
}

// The decoding failure `decode` raises; a test failure when it raises none.
inline cvl::json::DecodingError decodingFailure(const std::function<void()>& decode)
{
    try {
        decode();
    } catch (const cvl::json::DecodingError& error) {
        return error;
    }
    ADD_FAILURE() << "decoding succeeded but was expected to fail";
    return cvl::json::DecodingError(cvl::json::DecodingError::Kind::dataCorrupted, {}, {});
}

} // namespace cvl::test::playback
