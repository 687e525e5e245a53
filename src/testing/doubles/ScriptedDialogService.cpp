/*
 * Queues the scripted answers and plays them back as panels and alerts are requested. Each request
 * is recorded and takes its answer before any wait, so overlapping requests use up the script in
 * the order they were made, even when answers arrive later.
 */
#include "testing/doubles/ScriptedDialogService.h"

#include <QTimer>

#include <QCoro/QCoroTimer>

#include <chrono>

ScriptedDialogService& ScriptedDialogService::choose(std::optional<QString> path)
{
    m_script.emplace_back(PanelAnswer { std::move(path) });
    return *this;
}

ScriptedDialogService& ScriptedDialogService::press(std::optional<int> index)
{
    m_script.emplace_back(AlertAnswer { index });
    return *this;
}

QCoro::Task<> ScriptedDialogService::answerLater()
{
    QTimer timer;
    timer.setSingleShot(true);
    // A zero timeout fires only once control is back in the event loop, which lets other pending
    // work run first.
    timer.start(std::chrono::milliseconds(0));
    co_await timer;
}

QCoro::Task<std::optional<QString>> ScriptedDialogService::runOpenPanel(OpenPanelRequest request)
{
    m_panels.append(request);
    m_shown.append(QStringLiteral("panel"));
    std::optional<QString> answer;
    // A scripted cancel and an unexpected request both return none; only `unexpectedRequests`
    // tells them apart.
    if (const auto scripted = takeAnswer<PanelAnswer>()) {
        answer = scripted->path;
    }
    if (m_later) {
        co_await answerLater();
    }
    co_return answer;
}

QCoro::Task<std::optional<int>> ScriptedDialogService::runAlert(AlertRequest request)
{
    m_alerts.append(request);
    m_shown.append(QStringLiteral("alert"));
    std::optional<int> answer;
    if (const auto scripted = takeAnswer<AlertAnswer>()) {
        answer = scripted->button;
    }
    if (m_later) {
        co_await answerLater();
    }
    co_return answer;
}
