#include "helper/audio/LivePlayableAudio.h"

#include <QRegularExpression>
#include <QStringList>

#include <array>

using namespace Qt::Literals::StringLiterals;

namespace cvl::helper {

namespace {

// Oldest first; each holds until the next one's release.
constexpr std::array<LiveAudioSupport, 2> releases { {
    { { 10, 0 }, false },
    { { 12, 1 }, true },
} };

bool atLeast(LiveRelease release, LiveRelease than)
{
    return release.major != than.major ? release.major > than.major : release.minor >= than.minor;
}

// The name without its extension (a name with no extension, or a hidden one's leading dot, whole).
QString withExtension(const QString& fileName, const QString& extension)
{
    const qsizetype dot = fileName.lastIndexOf(u'.');
    return (dot > 0 ? fileName.left(dot) : fileName) + extension;
}

QString kilohertz(int rate)
{
    return QString::number(rate / 1000.0, 'g', 6) + u" kHz"_s;
}

// Why Live cannot play the samples as they are; empty when it can.
QStringList sampleProblems(const AudioFileInfo& info, LiveRelease release)
{
    QStringList problems;
    if (info.format == u"opus"_s) {
        problems.append(u"Live does not read Opus"_s);
    }
    if (info.channels > liveMaxChannels) {
        problems.append(u"Live plays mono and stereo files only (this one has %1 channels)"_s.arg(info.channels));
    }
    if (info.sampleRate > liveMaxSampleRate) {
        problems.append(u"Live plays up to 192 kHz (this one is at %1)"_s.arg(kilohertz(info.sampleRate)));
    }
    const int bits = info.bitsPerSample;
    const bool playableBits = bits == 0 || (!info.floatingPoint && (bits == 8 || bits == 16 || bits == 24))
        || (bits == 32 && (info.floatingPoint || liveAudioSupport(release).integer32));
    if (!playableBits && bits == 32) {
        problems.append(u"Live %1.%2 does not play 32-bit integer samples"_s.arg(release.major).arg(release.minor));
    } else if (!playableBits) {
        problems.append(u"Live does not play %1-bit %2 samples"_s.arg(bits).arg(
            info.floatingPoint ? u"float"_s : u"integer"_s));
    }
    return problems;
}

} // namespace

std::optional<LiveRelease> liveReleaseOfCreator(const QString& creator)
{
    static const QRegularExpression pattern(u"^Ableton Live (\\d{1,3})\\.(\\d{1,3})"_s);
    const QRegularExpressionMatch match = pattern.match(creator);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    return LiveRelease { match.captured(1).toInt(), match.captured(2).toInt() };
}

const LiveAudioSupport& liveAudioSupport(LiveRelease release)
{
    const LiveAudioSupport* found = &releases.front();
    for (const LiveAudioSupport& entry : releases) {
        if (atLeast(release, entry.from)) {
            found = &entry;
        }
    }
    return *found;
}

LiveCarry liveCarry(const AudioFileInfo& info, const QString& fileName, LiveRelease release)
{
    LiveCarry carry;
    carry.fileName = fileName;
    const QStringList problems = sampleProblems(info, release);
    if (!problems.isEmpty()) {
        carry.kind = LiveCarry::Kind::decoded;
        carry.fileName = withExtension(fileName, u".wav"_s);
        carry.reason = problems.join(u"; "_s);
        return carry;
    }
    if (info.format == u"m4a"_s) {
        carry.kind = LiveCarry::Kind::macOnly;
        carry.reason = u"Live plays M4A files only where it runs on macOS"_s;
        return carry;
    }
    const bool aiffName
        = fileName.endsWith(u".aif"_s, Qt::CaseInsensitive) || fileName.endsWith(u".aiff"_s, Qt::CaseInsensitive);
    if (info.format == u"aiff"_s && !aiffName) {
        carry.kind = LiveCarry::Kind::renamed;
        carry.fileName = withExtension(fileName, u".aif"_s);
        carry.reason = u"Live reads AIFF and AIFF-C files only as .aif or .aiff"_s;
    }
    return carry;
}

} // namespace cvl::helper
