/*
 * Turns the bundle's feed address and key into an updater, and the updater's findings into one
 * published value. The constructor joins updater, delegate and user driver; a finding then passes
 * through the delegate's callback to applyProbeResult, which stores it and signals a change.
 */
#include "app/UpdateChecker.h"

#include "app/UpdateDialogs.h"

#include <QPointer>

void UpdateProbeDelegate::updaterDidFindValidUpdate(const cvl::AppcastItem& item)
{
    if (onResult) {
        onResult(item);
    }
}

void UpdateProbeDelegate::updaterDidNotFindUpdate()
{
    if (onResult) {
        onResult(std::nullopt);
    }
}

UpdateChecker::UpdateChecker(Environment environment, DialogService& dialogs, QObject* parent)
    : QObject(parent)
{
    const cvl::BundleInfo::Entries bundle = environment.bundle.value_or(cvl::BundleInfo::entries());
    const QString publicKey = bundle.updatePublicKey.trimmed();
    const QString feed = bundle.updateFeedURL.trimmed();
    // Both entries are trimmed first, so one holding only spaces counts as missing; the updater is
    // then still built, but not started.
    m_canCheckForUpdates = !publicKey.isEmpty() && !feed.isEmpty();

    cvl::UpdateUserDriver* userDriver = environment.userDriver;
    if (!userDriver) {
        m_ownUserDriver = std::make_unique<UpdateDialogs>(dialogs);
        userDriver = m_ownUserDriver.get();
    }
    m_probeDelegate = std::make_unique<UpdateProbeDelegate>();
    m_controller = new cvl::Updater(
        cvl::Updater::Configuration { QUrl(feed, QUrl::StrictMode), publicKey, bundle.buildNumber, bundle.shortVersion },
        m_probeDelegate.get(), userDriver, std::move(environment.fetch), this);
    if (m_canCheckForUpdates) {
        m_controller->start();
    }
    // The delegate does not keep the checker alive: a finding that arrives after it is dropped.
    QPointer<UpdateChecker> self(this);
    m_probeDelegate->onResult = [self](const std::optional<cvl::AppcastItem>& item) {
        if (self) {
            self->applyProbeResult(item);
        }
    };
}

// Left to its QObject parent, the updater would be deleted only after the members, and so after
// the delegate it points to.
UpdateChecker::~UpdateChecker()
{
    // The updater refers to the delegate and the driver: it goes first.
    delete m_controller;
    m_controller = nullptr;
}

void UpdateChecker::applyProbeResult(const std::optional<cvl::AppcastItem>& item)
{
    std::optional<AvailableUpdate> next;
    if (item) {
        next = AvailableUpdate { item->displayVersion, item->version };
    }
    // Version and build both count: the same pair again stays silent, while no finding after an
    // update clears it.
    if (next == m_availableUpdate) {
        return;
    }
    m_availableUpdate = std::move(next);
    Q_EMIT availableUpdateChanged();
}
