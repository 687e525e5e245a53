// The engine program as the app runs it, for building sets and reading them back: the program on a
// loopback port, the stand-in sign-in service that accepts its bearer, the stand-in Planning Center
// serving the test's plans, and throw-away state and cache folders of its own.
#pragma once

#include "common/LoopbackHttpServer.h"
#include "common/LoopbackPort.h"
#include "helper/program/EngineProgramLaunch.h"

#include "planningcenter-standin/service/PlanningCenterStandin.h"
#include "protocol/EngineGenerationRequest.h"
#include "protocol/playback/PlaybackReadinessRequest.h"
#include "signin-standin/service/SigninStandin.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QTemporaryDir>

#include <httplib.h>

#include <memory>
#include <string>

namespace cvl::test {

// What one build ended in, as its event stream told it.
struct StreamedBuild {
    QString finalEvent; // "job.completed", "job.failed"
    QJsonObject data; // the final event's data ("result", "output_path"; or the failure's)
    QString message; // the final event's message
    QStringList logLines; // every event's message, in order

    // A missing key gives an empty object, here and in cues(), so a failed or refused build reads
    // as zeros and empty strings rather than crashing. Check finalEvent first.
    [[nodiscard]] QJsonObject result() const { return data.value(QStringLiteral("result")).toObject(); }
    [[nodiscard]] QJsonObject cues() const { return result().value(QStringLiteral("cues_summary")).toObject(); }
};

// The constructor does all the starting and reports nothing itself, so a test must check ready()
// before it calls build(). One object serves many builds in turn: they share one engine process
// and one cache folder, which is how a later build can meet the guide analyses an earlier one
// kept. A new object starts with an empty cache.
class EngineUnderTest {
public:
    explicit EngineUnderTest(cvl::standin::PlanningCenterStandinOptions plans)
        : m_planningCenter(std::move(plans))
    {
        m_signIn.registerRoutes(m_signInServer.server());
        m_signInServer.start();
        m_planningCenter.registerRoutes(m_planningCenterServer.server());
        m_planningCenterServer.start();
        m_port = unusedLoopbackPort();
        // The plans argument has been moved from by now, so the application's credentials come
        // from a fresh options object, whatever the test put in its plans.
        const cvl::standin::PlanningCenterStandinOptions defaults;
        m_pid = spawnEngine(m_port, m_state.path(),
            { { "CORVALUNE_SUPABASE_URL", "http://127.0.0.1:" + std::to_string(m_signInServer.port()) },
                { "CORVALUNE_SUPABASE_ANON_KEY", cvl::standin::SigninStandinOptions {}.apiKey },
                { "CORVALUNE_PLANNING_CENTER_API_BASE",
                    "http://127.0.0.1:" + std::to_string(m_planningCenterServer.port()) },
                { "PCO_APP_ID", defaults.appId }, { "PCO_SECRET", defaults.secret },
                { "XDG_CACHE_HOME", m_cache.path().toStdString() } });
        // Returning here leaves the token empty, so ready() is false. The object still counts as
        // constructed, so the destructor runs and ends whatever was started.
        if (m_pid <= 0 || !awaitEngineStatus(m_port)) {
            return;
        }
        httplib::Client client("127.0.0.1", m_signInServer.port());
        const auto answer = client.Post("/auth/v1/token?grant_type=password",
            { { "apikey", cvl::standin::SigninStandinOptions {}.apiKey } },
            R"({"email":"demo@corvalune.test","password":"corvalune-demo"})", "application/json");
        // A refused sign-in, or an answer without the token, leaves m_token empty and shows up as
        // ready() being false.
        if (answer && answer->status == 200) {
            m_token = QJsonDocument::fromJson(QByteArray::fromStdString(answer->body))
                          .object()
                          .value(QStringLiteral("access_token"))
                          .toString();
        }
    }
    ~EngineUnderTest()
    {
        endEngine(m_pid);
        m_signIn.shutdown();
        m_planningCenter.shutdown();
    }
    EngineUnderTest(const EngineUnderTest&) = delete;
    EngineUnderTest& operator=(const EngineUnderTest&) = delete;

    [[nodiscard]] bool ready() const { return m_pid > 0 && !m_token.isEmpty(); }
    [[nodiscard]] const QString& token() const { return m_token; }
    [[nodiscard]] QString cacheFolder() const { return m_cache.path(); }

    // POST /generate, then the job's event stream to its end (the stream closes when the job ends).
    StreamedBuild build(EngineGenerationRequest request)
    {
        // The request is the function's own copy, so the caller's stays without a token.
        request.token = m_token;
        StreamedBuild built;
        httplib::Client client("127.0.0.1", m_port);
        // In seconds. It limits each wait for data, not the length of the whole build.
        client.set_read_timeout(120);
        const httplib::Headers headers { { "Authorization", "Bearer " + m_token.toStdString() } };
        const auto accepted = client.Post("/generate", headers,
            QJsonDocument(request.toJson()).toJson(QJsonDocument::Compact).toStdString(), "application/json");
        // Only 202 means a job was started. Any other outcome is returned as a made-up event name,
        // so a caller's check for "job.completed" fails and can print the reason from message.
        if (!accepted || accepted->status != 202) {
            built.finalEvent = QStringLiteral("refused");
            built.message = accepted ? QString::fromStdString(accepted->body) : QStringLiteral("no answer");
            return built;
        }
        const QString events = QJsonDocument::fromJson(QByteArray::fromStdString(accepted->body))
                                   .object()
                                   .value(QStringLiteral("events_url"))
                                   .toString();
        // Get returns once the whole stream has been received, so the frames below are parsed
        // after the job's end, not as they arrive.
        const auto stream = client.Get(events.toStdString(), headers);
        if (!stream) {
            built.finalEvent = QStringLiteral("no stream");
            return built;
        }
        // Frames are parted by a blank line. "event: job.completed", a line break and "data:
        // {...}" give the name "job.completed" and the JSON object. The event line must come first
        // and the data last, since everything after the first "data: " is parsed as JSON.
        for (const QString& frame :
            QString::fromStdString(stream->body).split(QStringLiteral("\n\n"), Qt::SkipEmptyParts)) {
            const QString name = frame.section(u'\n', 0, 0).section(QStringLiteral("event: "), 1);
            const QJsonObject envelope
                = QJsonDocument::fromJson(frame.section(QStringLiteral("data: "), 1).toUtf8()).object();
            // Every frame adds an entry, an empty one if it has no message.
            built.logLines.append(envelope.value(QStringLiteral("message")).toString());
            // Other events only add to the log. If neither of these arrives, finalEvent stays
            // empty.
            if (name == u"job.completed" || name == u"job.failed") {
                built.finalEvent = name;
                built.message = envelope.value(QStringLiteral("message")).toString();
                built.data = envelope.value(QStringLiteral("data")).toObject();
            }
        }
        return built;
    }

    // POST /playback/readiness for a stems folder, as the readiness screen asks; the answer's body.
    QJsonObject readiness(const QString& stemsPath, const QString& title, double bpm)
    {
        // Unlike build(), this sends no bearer token.
        httplib::Client client("127.0.0.1", m_port);
        client.set_read_timeout(120);
        PlaybackReadinessRequest body;
        body.stemsPath = stemsPath;
        body.title = title;
        body.bpm = bpm;
        const auto answer = client.Post("/playback/readiness",
            QJsonDocument(body.toJson()).toJson(QJsonDocument::Compact).toStdString(), "application/json");
        // The status is not looked at, so an error's JSON body comes back like any other; no
        // answer gives an empty object.
        return answer ? QJsonDocument::fromJson(QByteArray::fromStdString(answer->body)).object() : QJsonObject();
    }

private:
    QTemporaryDir m_state;
    QTemporaryDir m_cache;
    cvl::standin::SigninStandin m_signIn;
    LoopbackHttpServer m_signInServer;
    cvl::standin::PlanningCenterStandin m_planningCenter;
    LoopbackHttpServer m_planningCenterServer;
    quint16 m_port = 0;
    pid_t m_pid = -1;
    QString m_token;
};

// A plan's song item as Planning Center lists it.
inline cvl::standin::PlanningCenterItem planSong(const std::string& id, const QString& title, const std::string& key,
    double bpm, const std::string& meter, int seconds, const QStringList& sequence)
{
    cvl::standin::PlanningCenterItem item;
    item.id = id;
    item.title = title.toStdString();
    item.songTitle = item.title;
    item.keyName = key;
    item.length = seconds;
    item.arrangementLength = seconds;
    // Derived from the item's id, so "item-1" gives "song-item-1" and "arr-item-1"; distinct item
    // ids keep songs and arrangements distinct.
    item.songId = "song-" + id;
    item.arrangementId = "arr-" + id;
    item.bpm = bpm;
    item.meter = meter;
    // Order matters: with plan labels, the guide tests expect the nth spoken cue to carry the nth
    // name here.
    for (const QString& name : sequence) {
        item.sequence.push_back(name.toStdString());
    }
    return item;
}

} // namespace cvl::test
