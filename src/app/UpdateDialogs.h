#pragma once

// How an interactive update check answers the user: an alert naming the version found, whose
// first button opens the release's download page in the browser; an "up to date" alert; or the
// reason the check failed. Drawn by the dialog service.

#include "platform/linux/Updater.h"

#include <QUrl>

#include <functional>

class DialogService;

class UpdateDialogs final : public cvl::UpdateUserDriver {
public:
    // The alerts are shown through `dialogs`, which must outlive this object. `openURL` default:
    // the desktop's browser (QDesktopServices).
    explicit UpdateDialogs(DialogService& dialogs, std::function<bool(const QUrl&)> openURL = {});

    QCoro::Task<> showUpdateFound(cvl::AppcastItem item) override;
    QCoro::Task<> showUpToDate(QString currentDisplayVersion) override;
    QCoro::Task<> showCheckFailed(QString reason) override;

private:
    DialogService& m_dialogs;
    std::function<bool(const QUrl&)> m_openURL;
};
