/*
 * Both coroutines ignore their request, log an error and finish without awaiting anything, so the
 * caller's own co_await gets an empty optional, the same value that a user's cancel would give.
 */
#include "services/DialogService.h"

#include "support/log/Logger.h"

using namespace Qt::Literals::StringLiterals;

namespace {

const cvl::Logger& dialogsLog()
{
    static const cvl::Logger logger(u"Dialogs"_s);
    return logger;
}

} // namespace

QCoro::Task<std::optional<QString>> CancellingDialogService::runOpenPanel(OpenPanelRequest /*request*/)
{
    dialogsLog().error(u"[dialogs] no window draws dialogs here; open panel answered as cancelled"_s);
    co_return std::nullopt;
}

QCoro::Task<std::optional<int>> CancellingDialogService::runAlert(AlertRequest /*request*/)
{
    dialogsLog().error(u"[dialogs] no window draws dialogs here; alert answered as closed"_s);
    co_return std::nullopt;
}
