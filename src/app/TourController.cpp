#include "app/TourController.h"

#include "ui/common/SourceBinding.h"

#include "state/CorvaluneAppState.h"
#include "state/TourProgress.h"
#include "support/async/CancellationError.h"
#include "support/async/Clock.h"
#include "support/async/PostTask.h"
#include "support/async/SystemClock.h"
#include "support/settings/UserDefaults.h"

#include <QQuickWindow>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace {

cvl::Clock& systemClock()
{
    static cvl::SystemClock clock;
    return clock;
}

void collectBelow(QQuickItem* item, QQuickItem* root, QList<TourTargetFrame>& into)
{
    static const QRegularExpression pattern(u"^tourTarget\\.step(\\d+)$"_s);
    if (!item->isVisible()) {
        return;
    }
    if (const QRegularExpressionMatch match = pattern.match(item->objectName()); match.hasMatch()) {
        const QRectF frame = item->mapRectToItem(root, QRectF(0, 0, item->width(), item->height()));
        into.append({ match.captured(1).toInt(), frame });
    }
    for (QQuickItem* child : item->childItems()) {
        collectBelow(child, root, into);
    }
}

// A screen whose part of the tour was walked to its end does not show the tour again; the app
// state's own check decides the rest.
void startTourUnlessWalked(CorvaluneAppState& state, const cvl::UserDefaults& defaults)
{
    if (!cvl::tour::isWalked(defaults, state.currentScreen())) {
        state.startTourIfNeeded();
    }
}

} // namespace

TourController::TourController(QObject* parent)
    : QObject(parent)
{
}

TourController::~TourController()
{
    rootHidden();
}

cvl::Clock& TourController::clock() const
{
    return m_clock ? *m_clock : systemClock();
}

cvl::UserDefaults& TourController::defaults() const
{
    return m_defaults ? *m_defaults : cvl::UserDefaults::standard();
}

bool TourController::hasSeenTour() const
{
    return defaults().boolForKey(CorvaluneAppState::kHasSeenOnboardingKey);
}

void TourController::setAppState(CorvaluneAppState* appState)
{
    if (!cvl::ui::rebindSource(m_appState, appState, this)) {
        return;
    }
    if (m_appState) {
        connect(m_appState, &CorvaluneAppState::isShowingOnboardingChanged, this,
            &TourController::onboardingVisibilityChanged);
        connect(m_appState, &CorvaluneAppState::currentScreenChanged, this, &TourController::screenChanged);
    }
    Q_EMIT appStateChanged();
}

void TourController::setRootItem(QQuickItem* item)
{
    if (m_rootItem == item) {
        return;
    }
    disconnect(m_frameWatch);
    m_rootItem = item;
    if (m_rootItem) {
        // Targets appear, move and go with the frames the window draws: measure after each.
        auto watchWindow = [this](QQuickWindow* window) {
            disconnect(m_frameWatch);
            if (window) {
                m_frameWatch = connect(window, &QQuickWindow::afterAnimating, this, &TourController::refreshTourFrames);
            }
            refreshTourFrames();
        };
        connect(m_rootItem, &QQuickItem::windowChanged, this, watchWindow);
        watchWindow(m_rootItem->window());
    }
    Q_EMIT rootItemChanged();
}

QList<TourTargetFrame> TourController::collectTargets(QQuickItem* root)
{
    QList<TourTargetFrame> frames;
    if (root) {
        collectBelow(root, root, frames);
    }
    return frames;
}

void TourController::refreshTourFrames()
{
    updateTourFrames(collectTargets(m_rootItem));
}

void TourController::updateTourFrames(const QList<TourTargetFrame>& frames)
{
    QVariantMap next;
    for (const TourTargetFrame& target : frames) {
        next.insert(QString::number(target.stepID), target.frame);
    }
    if (next == m_tourFrames) {
        return;
    }
    m_tourFrames = std::move(next);
    Q_EMIT tourFramesChanged();
}

void TourController::rootShown()
{
    if (m_firstTour) {
        return;
    }
    m_firstTour = std::make_unique<cvl::CancellationSource>();
    cvl::postTask(this, [this, token = m_firstTour->token()]() -> QCoro::Task<> { co_await scheduleFirstTour(token); });
}

void TourController::rootHidden()
{
    if (m_firstTour) {
        m_firstTour->cancel();
    }
}

QCoro::Task<> TourController::scheduleFirstTour(cvl::CancellationToken token)
{
    QPointer<CorvaluneAppState> state = m_appState;
    cvl::UserDefaults* defaults = &this->defaults();
    if (!state || state->isShowingOnboarding() || hasSeenTour()) {
        co_return;
    }
    try {
        co_await cvl::sleepFor(clock(), kFirstTourDelay, token);
    } catch (const cvl::CancellationError&) {
        // The root view went away: try at once.
    }
    if (state) {
        startTourUnlessWalked(*state, *defaults);
    }
}

void TourController::onboardingVisibilityChanged()
{
    if (!m_appState || m_appState->isShowingOnboarding() || hasSeenTour()) {
        return;
    }
    startAfterTriggerDelay();
}

void TourController::screenChanged()
{
    // The plans list and a plan's generate screen each have their part of the tour; the plans
    // list is usually reached from the sign-in screen, after the onboarding's own trigger.
    if (!m_appState || hasSeenTour()) {
        return;
    }
    const Screen::Kind kind = m_appState->currentScreen().kind();
    if (kind != Screen::Kind::generate && kind != Screen::Kind::service) {
        return;
    }
    startAfterTriggerDelay();
}

void TourController::startAfterTriggerDelay()
{
    // Not tied to the root view: the wait runs to its end even if the view goes.
    QPointer<CorvaluneAppState> state = m_appState;
    cvl::Clock* clock = &this->clock();
    cvl::UserDefaults* defaults = &this->defaults();
    cvl::postTask(state, [state, clock, defaults]() -> QCoro::Task<> {
        try {
            co_await cvl::sleepFor(*clock, kTriggerDelay, cvl::CancellationToken {});
        } catch (const cvl::CancellationError&) {
        }
        if (state) {
            startTourUnlessWalked(*state, *defaults);
        }
    });
}

void TourController::requestTour()
{
    if (m_appState) {
        startTourUnlessWalked(*m_appState, defaults());
    }
}
