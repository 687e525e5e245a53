#pragma once

// The seam the chooser's tests show it through: while an InProcessChoosers lives, the app's
// FileChooser shows each request in the test's own process, on the same widget chooser the chooser
// program shows, from the request it would have told the program.

#include "chooser/widgets/WidgetChooser.h"
#include "ui/common/FileChooser.h"

#include <QFileDialog>
#include <QPointer>
#include <QQuickWindow>

namespace cvl::ui::testing {

class InProcessChooserSession final : public ChooserSession {
public:
    InProcessChooserSession(const chooser::ChooserRequest& request, QQuickWindow* over)
        : m_chooser(request, over)
    {
        connect(&m_chooser, &chooser::WidgetChooser::chosen, this, &ChooserSession::chosen);
        connect(&m_chooser, &chooser::WidgetChooser::finished, this, &ChooserSession::ended);
    }

    void start() override { m_chooser.show(); }

    void end() override
    {
        disconnect(&m_chooser, nullptr, this, nullptr);
        m_chooser.close();
    }

    void raise() override { m_chooser.raise(); }

    [[nodiscard]] QFileDialog* dialog() const { return m_chooser.dialog(); }

private:
    chooser::WidgetChooser m_chooser;
};

class InProcessChoosers {
public:
    InProcessChoosers()
    {
        FileChooser::setLauncherForTests([this](const chooser::ChooserRequest& request, QQuickWindow* over) {
            auto* session = new InProcessChooserSession(request, over);
            m_latest = session;
            m_requests.append(request);
            return session;
        });
    }
    ~InProcessChoosers() { FileChooser::setLauncherForTests(nullptr); }
    InProcessChoosers(const InProcessChoosers&) = delete;
    InProcessChoosers& operator=(const InProcessChoosers&) = delete;

    // The latest chooser on show, or null.
    [[nodiscard]] QFileDialog* dialog() const { return m_latest != nullptr ? m_latest->dialog() : nullptr; }
    // Every request shown so far, oldest first.
    [[nodiscard]] const QList<chooser::ChooserRequest>& requests() const { return m_requests; }

private:
    QPointer<InProcessChooserSession> m_latest;
    QList<chooser::ChooserRequest> m_requests;
};

} // namespace cvl::ui::testing
