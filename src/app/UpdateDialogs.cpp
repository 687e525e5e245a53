/*
 * Answers an update check with alerts: each method fills in one request, hands it to the dialog
 * service and suspends until that alert ends. Only the alert for a found update acts on the
 * answer.
 */
#include "app/UpdateDialogs.h"

#include "services/DialogService.h"
#include "services/L10n.h"

#include <QDesktopServices>

using namespace Qt::StringLiterals;

UpdateDialogs::UpdateDialogs(DialogService& dialogs, std::function<bool(const QUrl&)> openURL)
    : m_dialogs(dialogs)
    , m_openURL(openURL ? std::move(openURL) : std::function<bool(const QUrl&)>(&QDesktopServices::openUrl))
{
}

QCoro::Task<> UpdateDialogs::showUpdateFound(cvl::AppcastItem item)
{
    AlertRequest request;
    request.style = AlertStyle::informational;
    request.messageText = L10n::format(u"Corvalune %@ is available"_s, item.displayVersion);
    request.informativeText = L10n::string(u"update.dialog.found_detail"_s);
    request.buttons = { L10n::string(u"update.dialog.open_download_page"_s), L10n::string(u"update.dialog.later"_s) };
    // Copied into the coroutine's frame, as the by-value item is, so nothing after the wait reads
    // this object, which may be gone by then.
    const std::function<bool(const QUrl&)> openURL = m_openURL;
    auto asking = m_dialogs.runAlert(std::move(request));
    const std::optional<int> answer = co_await std::move(asking);
    // The answer is compared as an index into the buttons: 0 is the download page, 1 is later. An
    // empty optional never equals 0, so an alert ending without an answer opens nothing.
    if (answer == 0) {
        openURL(item.downloadPage);
    }
}

QCoro::Task<> UpdateDialogs::showUpToDate(QString currentDisplayVersion)
{
    AlertRequest request;
    request.style = AlertStyle::informational;
    request.messageText = L10n::string(u"update.dialog.up_to_date"_s);
    request.informativeText = L10n::format(u"update.dialog.up_to_date_detail"_s, currentDisplayVersion);
    request.buttons = { L10n::string(u"common.ok"_s) };
    auto asking = m_dialogs.runAlert(std::move(request));
    co_await std::move(asking);
}

QCoro::Task<> UpdateDialogs::showCheckFailed(QString reason)
{
    AlertRequest request;
    request.style = AlertStyle::warning;
    request.messageText = L10n::string(u"update.dialog.failed"_s);
    request.informativeText = reason;
    request.buttons = { L10n::string(u"common.ok"_s) };
    auto asking = m_dialogs.runAlert(std::move(request));
    co_await std::move(asking);
}
