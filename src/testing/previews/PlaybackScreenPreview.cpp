/*
 * Drives a playback readiness view from canned JSON replies. The constructor hands the view two
 * clients that hold no reply yet; componentComplete, which QML calls once the properties are set,
 * decodes the reply files into those same client objects, gives the stems folder to both view
 * models, and then starts the readiness check and the session. The order matters: a client asked
 * before its reply is filled in throws. A file that cannot be read or decoded leaves a text in
 * m_error instead of raising.
 */
#include "testing/previews/PlaybackScreenPreview.h"

#include "engine/client/EngineClientInterfaces.h"
#include "support/json/JsonDecoder.h"

#include <QFile>

#include <stdexcept>

using namespace Qt::Literals::StringLiterals;

namespace {

// Answers a readiness check with the reply it was given; nothing else is asked of it here.
class ReplyingReadinessClient final : public TypedEngineClienting {
public:
    std::optional<PlaybackReadinessEndpointResponse> reply;

    QCoro::Task<PlaybackReadinessEndpointResponse> checkPlaybackReadiness(PlaybackReadinessRequest) override
    {
        // As this is a coroutine, the exception is kept in the task and reaches the caller at its
        // co_await, not at the call itself.
        if (!reply) {
            throw std::runtime_error("no readiness reply in this preview");
        }
        // A copy: QCoro moves from an lvalue handed to co_return, and the reply answers every check.
        co_return PlaybackReadinessEndpointResponse(*reply);
    }
    // With no co_return in its body this is a plain function, so it throws at the call. The
    // remaining overrides of this class do the same.
    QCoro::Task<EngineStatusResponse> fetchStatus() override { throw std::logic_error("not in a preview"); }
    QCoro::Task<EngineGenerationAcceptedResponse> generate(EngineGenerationRequest) override
    {
        throw std::logic_error("not in a preview");
    }
    QCoro::Task<EngineGenerationAcceptedResponse> generateManual(EngineManualGenerationRequest) override
    {
        throw std::logic_error("not in a preview");
    }
    QCoro::Task<EngineCancelResponse> cancel(QString) override { throw std::logic_error("not in a preview"); }
    QCoro::Task<AttachedALSAnalysis> analyzeAttachedALS(QString, std::optional<QString>) override
    {
        throw std::logic_error("not in a preview");
    }
    cvl::AsyncChannel<EngineJobEvent> jobEvents(QString) override { throw std::logic_error("not in a preview"); }
    QCoro::Task<CTPreflightResponse> ctPreflight(QString, QString, std::optional<QString>, std::optional<QString>) override
    {
        throw std::logic_error("not in a preview");
    }
};

// Answers every session call with the one session reply it was given.
class ReplyingTransportClient final : public PlaybackTransportClienting {
public:
    std::optional<PlaybackSessionEndpointResponse> reply;

    QCoro::Task<PlaybackSessionEndpointResponse> createPlaybackSession(PlaybackSessionCreateRequest) override
    {
        return answer();
    }
    QCoro::Task<PlaybackSessionEndpointResponse> prepare(QString) override { return answer(); }
    QCoro::Task<PlaybackSessionEndpointResponse> play(QString) override { return answer(); }
    QCoro::Task<PlaybackSessionEndpointResponse> pause(QString) override { return answer(); }
    QCoro::Task<PlaybackSessionEndpointResponse> stop(QString) override { return answer(); }
    QCoro::Task<PlaybackSessionEndpointResponse> fade(QString) override { return answer(); }
    QCoro::Task<PlaybackSessionEndpointResponse> fetchPlaybackSessionStatus(QString) override { return answer(); }
    QCoro::Task<PlaybackSessionEndpointResponse> closePlaybackSession(QString) override { return answer(); }

private:
    // Session id and operation play no part: a pause is answered with the same state as a play.
    // Each call gets its own copy, so the stored reply lasts.
    QCoro::Task<PlaybackSessionEndpointResponse> answer()
    {
        if (!reply) {
            throw std::runtime_error("no session reply in this preview");
        }
        co_return PlaybackSessionEndpointResponse(*reply);
    }
};

} // namespace

// Shared pointers, because the view holds the same clients: a reply assigned through this struct
// is what the view's next request returns.
struct PlaybackScreenPreview::Clients {
    std::shared_ptr<ReplyingReadinessClient> readiness = std::make_shared<ReplyingReadinessClient>();
    std::shared_ptr<ReplyingTransportClient> transport = std::make_shared<ReplyingTransportClient>();
};

PlaybackScreenPreview::PlaybackScreenPreview(QObject* parent)
    : QObject(parent)
    , m_clients(std::make_shared<Clients>())
{
    m_view = new PlaybackReadinessView({ m_clients->readiness, m_clients->transport }, this);
}

QByteArray PlaybackScreenPreview::read(const QUrl& url)
{
    // A resource URL becomes Qt's resource path: qrc:/ui/pass.json has the path /ui/pass.json and
    // opens as :/ui/pass.json.
    QFile file(url.isLocalFile() ? url.toLocalFile() : u":"_s + url.path());
    if (!file.open(QIODevice::ReadOnly)) {
        m_error = u"cannot read "_s + url.toString();
        return {};
    }
    return file.readAll();
}

void PlaybackScreenPreview::componentComplete()
{
    // One try covers both files: when the readiness reply fails to decode, the session reply is
    // not read either. A client whose decoding threw keeps an empty reply, which skips its step
    // below.
    try {
        if (!m_readinessReply.isEmpty()) {
            m_clients->readiness->reply = cvl::json::decode<PlaybackReadinessEndpointResponse>(read(m_readinessReply));
        }
        if (!m_sessionReply.isEmpty()) {
            m_clients->transport->reply = cvl::json::decode<PlaybackSessionEndpointResponse>(read(m_sessionReply));
        }
    } catch (const std::exception& error) {
        m_error = QString::fromUtf8(error.what());
    }
    if (!m_stemsFolder.isEmpty()) {
        m_view->viewModel()->setStemsPath(m_stemsFolder);
        m_view->transportViewModel()->setStemsPath(m_stemsFolder);
    }
    // Both clients answer at once, so the check and the session are done by the time the window
    // has settled.
    if (m_clients->readiness->reply) {
        m_view->startReadinessCheck();
    }
    // Depends on the session reply alone, so a session can be shown without any readiness check.
    if (m_clients->transport->reply) {
        m_view->transportViewModel()->press(u"create"_s);
    }
}
