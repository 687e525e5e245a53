#pragma once

// A dialog service for tests: answers panels and alerts from a script, in order, and keeps every
// request so a test can check what was shown. A request the script did not expect (wrong kind, or
// the script ran out) is answered as cancelled and counted in `unexpectedRequests`.

#include "services/DialogService.h"

#include <QList>

#include <deque>
#include <variant>

class ScriptedDialogService final : public DialogService {
public:
    struct PanelAnswer {
        std::optional<QString> path;
    };
    struct AlertAnswer {
        std::optional<int> button;
    };

    // The next panel chooses `path` (none: the user cancels).
    ScriptedDialogService& choose(std::optional<QString> path);
    ScriptedDialogService& cancelPanel() { return choose(std::nullopt); }
    // The next alert is answered with button `index` (none: closed without a button).
    ScriptedDialogService& press(std::optional<int> index);

    // When set, every answer arrives from the event queue instead of at once, as a real window's
    // would, so callers must survive what happens in between.
    void setAnswersLater(bool later) { m_later = later; }

    QCoro::Task<std::optional<QString>> runOpenPanel(OpenPanelRequest request) override;
    QCoro::Task<std::optional<int>> runAlert(AlertRequest request) override;

    [[nodiscard]] const QList<OpenPanelRequest>& panels() const { return m_panels; }
    [[nodiscard]] const QList<AlertRequest>& alerts() const { return m_alerts; }
    // "panel" / "alert" in the order they were shown.
    [[nodiscard]] const QStringList& shown() const { return m_shown; }
    [[nodiscard]] int unexpectedRequests() const { return m_unexpected; }
    [[nodiscard]] bool scriptFinished() const { return m_script.empty(); }

private:
    QCoro::Task<> answerLater();
    // The next scripted answer when it is of the asked kind; anything else counts as unexpected.
    template <typename Answer>
    std::optional<Answer> takeAnswer()
    {
        if (!m_script.empty() && std::holds_alternative<Answer>(m_script.front())) {
            Answer answer = std::get<Answer>(m_script.front());
            m_script.pop_front();
            return answer;
        }
        ++m_unexpected;
        return std::nullopt;
    }

    std::deque<std::variant<PanelAnswer, AlertAnswer>> m_script;
    QList<OpenPanelRequest> m_panels;
    QList<AlertRequest> m_alerts;
    QStringList m_shown;
    int m_unexpected = 0;
    bool m_later = false;
};
