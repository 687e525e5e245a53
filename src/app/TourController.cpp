#include "app/TourController.h"

#include "ui/common/SourceBinding.h"

#include "state/CorvaluneAppState.h"
#include "support/async/CancellationError.h"
#include "support/async/Clock.h"
#include "support/async/PostTask.h"
#include "support/async/SystemClock.h"
#include "support/settings/UserDefaults.h"

#include <QQuickWindow>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

cvl::Clock& systemClock()
{
    static cvl::SystemClock clock;
    return clock;
}

// `stage` is the part of `root` that the items below `item` can be seen in.
void collectBelow(QQuickItem* item, QQuickItem* root, QRectF stage, QList<TourTargetFrame>& into)
{
    static const QRegularExpression pattern(u"^tourTarget\\.step(\\d+)$"_s);
    if (!item->isVisible()) {
        return;
    }
    if (item->inherits("QQuickFlickable")) {
        stage &= item->mapRectToItem(root, QRectF(0, 0, item->width(), item->height()));
    }
    if (const QRegularExpressionMatch match = pattern.match(item->objectName()); match.hasMatch()) {
        const QRectF frame = item->mapRectToItem(root, QRectF(0, 0, item->width(), item->height())) & stage;
        if (!frame.isEmpty()) {
            into.append({ match.captured(1).toInt(), frame, stage });
        }
    }
    for (QQuickItem* child : item->childItems()) {
        collectBelow(child, root, stage, into);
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

cvl::UserDefaults* TourController::defaults() const
{
    if (m_defaults) {
        return m_defaults;
    }
    // The app state's own: whether the tour was seen is read there too.
    return m_appState ? &m_appState->defaults() : nullptr;
}

bool TourController::hasSeenTour() const
{
    const cvl::UserDefaults* stored = defaults();
    return stored != nullptr && stored->boolForKey(SetupProgress::kHasSeenOnboardingKey);
}

void TourController::setAppState(CorvaluneAppState* appState)
{
    if (!cvl::ui::rebindSource(m_appState, appState, this)) {
        return;
    }
    if (m_appState) {
        connect(&m_appState->navigation(), &AppNavigation::isShowingOnboardingChanged, this,
            &TourController::onboardingVisibilityChanged);
        connect(&m_appState->navigation(), &AppNavigation::currentScreenChanged, this, &TourController::screenChanged);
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
        collectBelow(root, root, QRectF(0, 0, root->width(), root->height()), frames);
    }
    return frames;
}

void TourController::refreshTourFrames()
{
    followRevealedTarget();
    updateTourFrames(collectTargets(m_rootItem));
}

void TourController::revealTarget(int stepID, qreal room)
{
    m_reveal = Reveal { stepID, std::max(room, 12.0) };
    // The frames follow once the window has drawn what this scrolls.
    followRevealedTarget();
}

void TourController::followRevealedTarget()
{
    if (m_reveal.stepID < 0 || !m_rootItem) {
        return;
    }
    QQuickItem* target = nullptr;
    const QString name = u"tourTarget.step%1"_s.arg(m_reveal.stepID);
    std::function<void(QQuickItem*)> find = [&](QQuickItem* item) {
        if (!item->isVisible()) {
            return;
        }
        if (item->objectName() == name) {
            target = item;
        }
        for (QQuickItem* child : item->childItems()) {
            find(child);
        }
    };
    find(m_rootItem);
    QQuickItem* area = target ? target->parentItem() : nullptr;
    while (area && !area->inherits("QQuickFlickable")) {
        area = area->parentItem();
    }
    auto* content = area ? area->property("contentItem").value<QQuickItem*>() : nullptr;
    if (!content) {
        return;
    }
    // Scrolled again only when the target or its area is laid out anew (a screen made as the step
    // changed is laid out a few frames later), never because the user scrolled.
    const QRectF frame = target->mapRectToItem(content, QRectF(0, 0, target->width(), target->height()));
    const QSizeF areaSize(area->height(), area->property("contentHeight").toReal());
    if (frame.isEmpty() || (frame == m_reveal.frame && areaSize == m_reveal.areaSize)) {
        return;
    }
    m_reveal.frame = frame;
    m_reveal.areaSize = areaSize;
    // Just enough to bring the whole target in with the room on one side of it, or, when the area
    // is not tall enough for both, the target's top part with the room above it.
    const qreal room = m_reveal.room;
    const qreal top = area->property("contentY").toReal();
    const qreal height = area->height();
    const qreal maxTop = std::max(0.0, areaSize.height() - height);
    const auto fits = [&](qreal at) {
        return frame.top() >= at && frame.bottom() <= at + height
            && (frame.top() - at >= room || at + height - frame.bottom() >= room);
    };
    qreal next = std::clamp(frame.top() - room, 0.0, maxTop);
    if (fits(top)) {
        next = top;
    } else if (const qreal below = std::clamp(frame.bottom() + room - height, 0.0, maxTop);
               fits(below) && (!fits(next) || std::abs(below - top) < std::abs(next - top))) {
        next = below;
    }
    if (std::abs(next - top) > 0.5) {
        area->setProperty("contentY", next);
    }
}

void TourController::updateTourFrames(const QList<TourTargetFrame>& frames)
{
    QVariantMap next;
    QVariantMap stages;
    for (const TourTargetFrame& target : frames) {
        next.insert(QString::number(target.stepID), target.frame);
        stages.insert(QString::number(target.stepID), target.stage);
    }
    if (next == m_tourFrames && stages == m_tourStages) {
        return;
    }
    m_tourFrames = std::move(next);
    m_tourStages = std::move(stages);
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
    if (!state || state->navigation().isShowingOnboarding() || hasSeenTour()) {
        co_return;
    }
    try {
        co_await cvl::sleepFor(clock(), kFirstTourDelay, token);
    } catch (const cvl::CancellationError&) {
        // The root view went away: try at once.
    }
    if (state) {
        state->setup().startTourIfNeeded();
    }
}

void TourController::onboardingVisibilityChanged()
{
    if (!m_appState || m_appState->navigation().isShowingOnboarding() || hasSeenTour()) {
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
    const Screen::Kind kind = m_appState->navigation().currentScreen().kind();
    if (kind != Screen::Kind::generate && kind != Screen::Kind::service) {
        return;
    }
    startAfterTriggerDelay();
}

void TourController::startAfterTriggerDelay()
{
    // Not tied to the root view: the wait runs to its end even if the view goes. It ends with the
    // app state it would start the tour on, so that no wait outlives the app.
    QPointer<CorvaluneAppState> state = m_appState;
    cvl::Clock* clock = &this->clock();
    cvl::postTask(state, [state, clock]() -> QCoro::Task<> {
        if (!state) {
            co_return;
        }
        const auto stop = std::make_shared<cvl::CancellationSource>();
        const QMetaObject::Connection stateEnds
            = QObject::connect(state, &QObject::destroyed, [stop] { stop->cancel(); });
        try {
            co_await cvl::sleepFor(*clock, kTriggerDelay, stop->token());
        } catch (const cvl::CancellationError&) {
        }
        QObject::disconnect(stateEnds);
        if (state) {
            state->setup().startTourIfNeeded();
        }
    });
}

void TourController::requestTour()
{
    if (m_appState) {
        m_appState->setup().startTourIfNeeded();
    }
}
