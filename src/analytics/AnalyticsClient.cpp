#include "analytics/AnalyticsClient.h"

#include "analytics/AnalyticsHttpClient.h"

#include "support/settings/UserDefaults.h"

#include <QCoreApplication>
#include <QMutex>
#include <QMutexLocker>

namespace {

// What callers get once the process's client has been shut down: late events are dropped.
class InertAnalyticsClient final : public AnalyticsClient {
public:
    void setup(const Configuration&) override { }
    void capture(const QString&, const QVariantMap&) override { }
    void identify(const QString&, const QVariantMap&) override { }
    void reset() override { }
};

struct SharedState {
    QMutex mutex;
    AnalyticsHttpClient* own = nullptr;
    bool shutDown = false;
};

SharedState& sharedState()
{
    static SharedState state;
    return state;
}

void shutDownOwnClient()
{
    AnalyticsHttpClient* client = nullptr;
    {
        QMutexLocker lock(&sharedState().mutex);
        client = std::exchange(sharedState().own, nullptr);
        sharedState().shutDown = true;
    }
    delete client;
}

} // namespace

AnalyticsClient::~AnalyticsClient() = default;

AnalyticsClient& AnalyticsClient::shared()
{
    static InertAnalyticsClient inert;
    SharedState& state = sharedState();
    QMutexLocker lock(&state.mutex);
    if (state.shutDown) {
        return inert;
    }
    if (!state.own) {
        AnalyticsHttpClient::Options options;
        options.identityStore = &cvl::UserDefaults::standard();
        state.own = new AnalyticsHttpClient(options);
        // The client's thread and network objects must be gone before Qt is; what is still
        // queued then gets its short chance to be delivered.
        if (QCoreApplication::instance()) {
            qAddPostRoutine(shutDownOwnClient);
        }
    }
    return *state.own;
}
