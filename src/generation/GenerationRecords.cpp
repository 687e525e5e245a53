#include "generation/GenerationRecords.h"

#include <cmath>

using namespace Qt::StringLiterals;

QString MatchReviewConfirmationState::id() const
{
    return matchResult.strategy + u'_' + QString::number(matchResult.matches.size()) + u'_' + planTitle;
}

std::map<QString, QString> SubmissionTransportContext::diagnosticsFields(const QDateTime& now) const
{
    const double elapsed = static_cast<double>(startedAt.msecsTo(now)) / 1000.0;
    return {
        { u"mode"_s, mode },
        { u"request_timeout_seconds"_s, QString::number(static_cast<qint64>(std::trunc(requestTimeoutSeconds))) },
        { u"song_count"_s, QString::number(songCount) },
        { u"stem_path_count"_s, QString::number(stemPathCount) },
        { u"elapsed_seconds"_s, QString::number(static_cast<qint64>(std::round(elapsed))) },
        { u"engine_pid"_s, enginePID ? QString::number(*enginePID) : u"unknown"_s },
        { u"generation_phase"_s, generationPhase },
    };
}
