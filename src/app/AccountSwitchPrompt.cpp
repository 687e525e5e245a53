#include "app/AccountSwitchPrompt.h"

#include "services/DialogService.h"
#include "services/L10n.h"
#include "state/AccountSession.h"

using namespace Qt::StringLiterals;

namespace AccountSwitchPrompt {

QCoro::Task<> ask(QPointer<AccountSession> account, DialogService& dialogs, QString currentEmail)
{
    if (!account || !account->hasPendingAccountSwitch()) {
        co_return;
    }
    AlertRequest request;
    request.style = AlertStyle::warning;
    request.messageText = L10n::string(u"auth.switch_account.title"_s);
    request.informativeText = currentEmail.trimmed().isEmpty()
        ? L10n::string(u"auth.switch_account.body_unnamed"_s)
        : L10n::format(u"auth.switch_account.body"_s, currentEmail.trimmed());
    request.buttons = { L10n::string(u"auth.switch_account.switch"_s), L10n::string(u"auth.switch_account.stay"_s) };
    // Return keeps the account the user is working in.
    request.returnKeyButton = 1;
    const std::optional<int> answer = co_await dialogs.runAlert(std::move(request));
    if (!account) {
        co_return;
    }
    if (answer == 0) {
        account->confirmPendingAccountSwitch();
    } else {
        account->declinePendingAccountSwitch();
    }
}

} // namespace AccountSwitchPrompt
