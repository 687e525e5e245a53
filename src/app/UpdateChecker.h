#pragma once

// Connects the app to its updater: decides once whether update checks are possible (the bundle
// names an update feed and its signing key),
// owns the updater ("controller"), and publishes the update the last reported check found, which
// the window shows as a banner.
//
// Main thread only.

#include "platform/linux/AppcastFeed.h"
#include "platform/linux/Updater.h"
#include "support/settings/BundleInfo.h"

#include <QObject>
#include <QString>
#include <QtQmlIntegration/qqmlintegration.h>

#include <functional>
#include <memory>
#include <optional>

class DialogService;

// An update as the window shows it.
struct AvailableUpdate {
    QString version; // for people ("2.1")
    std::optional<QString> build;

    bool operator==(const AvailableUpdate&) const = default;
};

// The updater's delegate: forwards each finding to whoever set `onResult`.
class UpdateProbeDelegate final : public cvl::UpdaterDelegate {
public:
    std::function<void(const std::optional<cvl::AppcastItem>&)> onResult;

    void updaterDidFindValidUpdate(const cvl::AppcastItem& item) override;
    void updaterDidNotFindUpdate() override;
};

// What the update checker reads; every member has a production default.
struct UpdateCheckerEnvironment {
    // The bundle's entries (default: the running bundle's).
    std::optional<cvl::BundleInfo::Entries> bundle;
    // Default: the updater's own HTTPS fetch.
    cvl::Updater::Fetch fetch;
    // Shows interactive checks; the checker does not own it. Default: alerts through the dialog
    // service the checker was handed.
    cvl::UpdateUserDriver* userDriver = nullptr;
};

class UpdateChecker : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The app makes the one update checker")
    // Update checks are possible at all (fixed at creation).
    Q_PROPERTY(bool canCheckForUpdates READ canCheckForUpdates CONSTANT)
    // An update was found by the last reported check.
    Q_PROPERTY(bool hasAvailableUpdate READ hasAvailableUpdate NOTIFY availableUpdateChanged)
    // Its version for people ("" when there is none).
    Q_PROPERTY(QString availableVersion READ availableVersion NOTIFY availableUpdateChanged)

public:
    using Environment = UpdateCheckerEnvironment;

    // `dialogs` shows the interactive checks' alerts where the environment brings no user driver;
    // it must outlive the checker.
    UpdateChecker(Environment environment, DialogService& dialogs, QObject* parent = nullptr);
    ~UpdateChecker() override;

    [[nodiscard]] bool canCheckForUpdates() const { return m_canCheckForUpdates; }
    [[nodiscard]] const std::optional<AvailableUpdate>& availableUpdate() const { return m_availableUpdate; }
    [[nodiscard]] bool hasAvailableUpdate() const { return m_availableUpdate.has_value(); }
    [[nodiscard]] QString availableVersion() const { return m_availableUpdate ? m_availableUpdate->version : QString(); }
    [[nodiscard]] cvl::Updater& controller() { return *m_controller; }

    // Sets the published update from a finding (none: no update); announces only a change.
    void applyProbeResult(const std::optional<cvl::AppcastItem>& item);

Q_SIGNALS:
    void availableUpdateChanged();

private:
    bool m_canCheckForUpdates = false;
    std::optional<AvailableUpdate> m_availableUpdate;
    std::unique_ptr<cvl::UpdateUserDriver> m_ownUserDriver;
    std::unique_ptr<UpdateProbeDelegate> m_probeDelegate;
    cvl::Updater* m_controller = nullptr;
};
