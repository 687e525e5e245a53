// Stems with sound in them, for the checks that read samples (StemFixtures' WAVs are silent), and
// the playback routes' refusals as the app reads them.
#pragma once

#include "helper/failure/EngineFailure.h"

#include "support/json/JsonDecoder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QtEndian>

#include <cmath>
#include <optional>
#include <utility>

namespace cvl::test {

// A 16-bit stereo WAV holding a 220 Hz sine at `amplitude` (1.0 = full scale) for `seconds`.
inline QString writeTone(const QString& path, double seconds, double amplitude, int rate = 8000)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    const auto frames = static_cast<quint32>(std::llround(seconds * rate));
    QByteArray bytes;
    const auto u32 = [&bytes](quint32 value) {
        char raw[4];
        qToLittleEndian(value, raw);
        bytes.append(raw, 4);
    };
    const auto u16 = [&bytes](quint16 value) {
        char raw[2];
        qToLittleEndian(value, raw);
        bytes.append(raw, 2);
    };
    bytes.append("RIFF");
    u32(36 + frames * 4);
    bytes.append("WAVEfmt ");
    u32(16);
    u16(1);
    u16(2);
    u32(static_cast<quint32>(rate));
    u32(static_cast<quint32>(rate * 4));
    u16(4);
    u16(16);
    bytes.append("data");
    u32(frames * 4);
    for (quint32 frame = 0; frame < frames; ++frame) {
        const double value = amplitude * std::sin(2.0 * M_PI * 220.0 * frame / rate);
        const auto sample = static_cast<qint16>(std::lround(std::clamp(value, -1.0, 1.0) * 32767.0));
        u16(static_cast<quint16>(sample));
        u16(static_cast<quint16>(sample));
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
        return {};
    }
    return QFileInfo(path).absoluteFilePath();
}

// The status and the envelope (the app's record `Envelope`) a playback route refuses `answer` with,
// read back as the app reads it; none when `answer` is no failure.
template <typename Envelope, typename T>
std::optional<std::pair<int, Envelope>> refusalOf(const cvl::helper::OrFailure<T>& answer)
{
    const auto* failure = std::get_if<cvl::helper::EngineFailure>(&answer);
    if (failure == nullptr) {
        return std::nullopt;
    }
    return std::pair { failure->status,
        Envelope::fromJson(
            cvl::json::Value::parse(cvl::helper::failureBody(*failure, cvl::helper::FailureForm::playback))) };
}

} // namespace cvl::test
