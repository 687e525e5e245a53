#include "services/DialogService.h"

#include "support/log/Logger.h"

using namespace Qt::Literals::StringLiterals;

namespace {

class NoDialogService final : public DialogService {
public:
    QCoro::Task<std::optional<QString>> runOpenPanel(OpenPanelRequest /*request*/) override
    {
        log().error(u"[dialogs] no dialog service installed; open panel answered as cancelled"_s);
        co_return std::nullopt;
    }

    QCoro::Task<std::optional<int>> runAlert(AlertRequest /*request*/) override
    {
        log().error(u"[dialogs] no dialog service installed; alert answered as closed"_s);
        co_return std::nullopt;
    }

private:
    static const cvl::Logger& log()
    {
        static const cvl::Logger logger(u"Dialogs"_s);
        return logger;
    }
};

DialogService* g_installed = nullptr;

} // namespace

DialogService& DialogService::shared()
{
    if (g_installed != nullptr) {
        return *g_installed;
    }
    static NoDialogService none;
    return none;
}

void DialogService::setShared(DialogService* service)
{
    g_installed = service;
}
