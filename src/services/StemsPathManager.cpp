#include "services/StemsPathManager.h"

#include "services/FolderPaths.h"

#include "analytics/Analytics.h"
#include "support/settings/PlatformPaths.h"

StemsPathManager::StemsPathManager(CorvaluneFolderRegistry& registry, AnalyticsRecorder analytics,
                                   DialogService& dialogs, QObject* parent)
    : QObject(parent)
    , m_inner(new OutputPathManager(FolderKey::stemsFolder, std::nullopt, registry, dialogs, this))
    , m_analytics(analytics)
{
    // The inner manager is a child: the forwarding ends with this object.
    connect(m_inner, &OutputPathManager::revisionChanged, this, &StemsPathManager::changed);
    connect(m_inner, &OutputPathManager::displayStateChanged, this, &StemsPathManager::changed);
}

QCoro::Task<std::optional<QString>> StemsPathManager::pickFolder()
{
    QPointer<StemsPathManager> self(this);
    const std::optional<QString> path = co_await m_inner->pickFolder();
    if (!self || !path) {
        co_return path;
    }
    // Picked paths have their links resolved; the home folder is compared the same way.
    const QString home = cvl::FolderPaths::normalized(cvl::PlatformPaths::homeDirectory()).value_or(QString());
    const OutputLocationType location = Analytics::outputLocationType(*path, home);
    m_analytics.capture(AnalyticsEvent::stemsRootSelected,
                        { { AnalyticsProperty::outputLocationType, AnalyticsValue(rawValue(location)) } });
    co_return path;
}
