#pragma once

// A sign-in link that carries credentials while someone is signed in is held by the account
// (it would otherwise sign the user out behind their back); this asks the user, in the words of the
// account now signed in, whether to sign in with the link, and passes the answer back: the link is
// used or dropped, never left waiting.

#include <QCoro/QCoroTask>

#include <QPointer>
#include <QString>

class AccountSession;
class DialogService;

namespace AccountSwitchPrompt {

// Asks through `dialogs` (an alert) and confirms or declines the account's held link. Closing the
// alert without a button keeps the current account.
QCoro::Task<> ask(QPointer<AccountSession> account, DialogService& dialogs, QString currentEmail);

} // namespace AccountSwitchPrompt
