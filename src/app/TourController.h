#pragma once

// Everything the root view does around the guided tour: the frames of the tour targets on the
// current screen (items named "tourTarget.step<N>", measured in the root view's coordinates; a
// later target in the item tree wins over an earlier one with the same step), and the four
// triggers that ask the app state to start the tour: 700 ms after the root view is first shown,
// 400 ms after the onboarding sheet closes, 400 ms after the plans list or a plan's generate
// screen opens, and an explicit request. The app state's own check decides each time whether the
// tour is shown (only on a screen with steps of its own whose part was not walked yet).

#include "support/async/CancellationToken.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QRectF>
#include <QSizeF>
#include <QVariantMap>
#include <QtQmlIntegration/qqmlintegration.h>

#include <QCoro/QCoroTask>

class CorvaluneAppState;

namespace cvl {
class Clock;
class UserDefaults;
} // namespace cvl

// One measured target.
struct TourTargetFrame {
    int stepID = 0;
    // The part of the target in sight (a scrolling area shows only some of a long one).
    QRectF frame;
    // Where it is seen: the visible part of the scrolling area it lies in, else the root item.
    QRectF stage;

    bool operator==(const TourTargetFrame&) const = default;
};

class TourController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(CorvaluneAppState* appState READ appState WRITE setAppState NOTIFY appStateChanged)
    /// The item whose coordinates the frames are in, and below which targets are looked for.
    Q_PROPERTY(QQuickItem* rootItem READ rootItem WRITE setRootItem NOTIFY rootItemChanged)
    /// Step id (as text) -> frame.
    Q_PROPERTY(QVariantMap tourFrames READ tourFrames NOTIFY tourFramesChanged)
    /// Step id (as text) -> the area its target is seen in.
    Q_PROPERTY(QVariantMap tourStages READ tourStages NOTIFY tourFramesChanged)

public:
    static constexpr std::chrono::milliseconds kFirstTourDelay { 700 };
    static constexpr std::chrono::milliseconds kTriggerDelay { 400 };

    explicit TourController(QObject* parent = nullptr);
    ~TourController() override;

    // Defaults: the system clock, the app state's user defaults (none without a state: the tour
    // counts as not seen).
    void setClock(cvl::Clock* clock) { m_clock = clock; }
    void setDefaults(cvl::UserDefaults* defaults) { m_defaults = defaults; }

    [[nodiscard]] CorvaluneAppState* appState() const { return m_appState; }
    void setAppState(CorvaluneAppState* appState);
    [[nodiscard]] QQuickItem* rootItem() const { return m_rootItem; }
    void setRootItem(QQuickItem* item);
    [[nodiscard]] const QVariantMap& tourFrames() const { return m_tourFrames; }
    [[nodiscard]] const QVariantMap& tourStages() const { return m_tourStages; }

    // Replaces the frames with `frames` (later entries win); targets gone drop out.
    void updateTourFrames(const QList<TourTargetFrame>& frames);
    // The targets below `root` with a part in sight, in item-tree order, in `root`'s coordinates.
    [[nodiscard]] static QList<TourTargetFrame> collectTargets(QQuickItem* root);
    // Measures the targets below the root item now.
    Q_INVOKABLE void refreshTourFrames();
    // Keeps the step's target (the later one, as for the frames) in sight in the scrolling area
    // that holds it, with `room` free above and below it for the tour's card, or, when the area is
    // not tall enough for that, its top part with the room above it. The area follows the target
    // as it is laid out anew, but is left where the user scrolls it. A step below 0 stops this;
    // nothing moves for a step without a target or with one outside any scrolling area.
    Q_INVOKABLE void revealTarget(int stepID, qreal room = 12);

    // The root view is shown: the first-tour wait starts. Ending it (rootHidden, destruction)
    // cuts the wait short and tries at once.
    Q_INVOKABLE void rootShown();
    Q_INVOKABLE void rootHidden();
    // Someone asks for the tour: tried at once.
    Q_INVOKABLE void requestTour();

    QCoro::Task<> scheduleFirstTour(cvl::CancellationToken token);

Q_SIGNALS:
    void appStateChanged();
    void rootItemChanged();
    void tourFramesChanged();

private:
    void onboardingVisibilityChanged();
    void screenChanged();
    void startAfterTriggerDelay();
    [[nodiscard]] bool hasSeenTour() const;
    [[nodiscard]] cvl::Clock& clock() const;
    [[nodiscard]] cvl::UserDefaults* defaults() const;
    void followRevealedTarget();

    QPointer<CorvaluneAppState> m_appState;
    QPointer<QQuickItem> m_rootItem;
    QMetaObject::Connection m_frameWatch;
    cvl::Clock* m_clock = nullptr;
    cvl::UserDefaults* m_defaults = nullptr;
    QVariantMap m_tourFrames;
    QVariantMap m_tourStages;
    std::unique_ptr<cvl::CancellationSource> m_firstTour;

    // The target kept in sight, and where it and its area were when it was last brought in.
    struct Reveal {
        int stepID = -1;
        qreal room = 0;
        QRectF frame;
        QSizeF areaSize;
    };
    Reveal m_reveal;
};
