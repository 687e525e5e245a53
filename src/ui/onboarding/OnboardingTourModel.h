#pragma once

// The guided tour's state: which steps belong to the screen shown now (the plans list or a plan's
// generate screen), which one is current, where its card goes relative to the marked element,
// and how the tour ends. The drawing is OnboardingTour.qml's; the spotlight frames come from the
// root view, in its own coordinates.
//
// The card is opaque, so it goes beside its target, never over it: on the step's own side (above
// for a step whose arrow points down, below for one whose arrow points up) when there is room,
// else on the other side, else to the right or the left. It keeps within the area the target is
// seen in (its scrolling area, so the screen's fixed bars and their buttons stay clear), and within
// the window when that area has no room.

#include "state/CorvaluneAppState.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QVariantMap>
#include <QtQmlIntegration/qqmlintegration.h>

#include <optional>

namespace cvl {
class UserDefaults;
}

// One explanation step of the tour; `id` is also the key of its target's frame.
struct OnboardingStep {
    enum class Arrow { up, down, none };
    enum class TargetScreen { service, generate };

    int id = 0;
    QString titleKey;
    QString bodyKey;
    QString icon;
    Arrow arrow = Arrow::none;
    TargetScreen targetScreen = TargetScreen::service;

    [[nodiscard]] QString title() const;
    [[nodiscard]] QString body() const;

    // The five steps, in order.
    [[nodiscard]] static QList<OnboardingStep> all();
};

class OnboardingTourModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(CorvaluneAppState* appState READ appState WRITE setAppState NOTIFY appStateChanged)
    /// Step id (as text) -> frame in the root view's coordinates.
    Q_PROPERTY(QVariantMap spotlightFrames READ spotlightFrames WRITE setSpotlightFrames NOTIFY changed)
    /// Step id (as text) -> the area its target is seen in (a scrolling area's, else the window's).
    Q_PROPERTY(QVariantMap spotlightStages READ spotlightStages WRITE setSpotlightStages NOTIFY changed)
    /// The tour's own size, for the card's place.
    Q_PROPERTY(qreal width READ width WRITE setWidth NOTIFY changed)
    Q_PROPERTY(qreal height READ height WRITE setHeight NOTIFY changed)
    /// The height of the card's body as laid out (without its arrow).
    Q_PROPERTY(qreal cardBodyHeight READ cardBodyHeight WRITE setCardBodyHeight NOTIFY changed)
    Q_PROPERTY(int stepIndex READ stepIndex NOTIFY changed)
    Q_PROPERTY(int visibleStepCount READ visibleStepCount NOTIFY changed)
    Q_PROPERTY(int currentStepID READ currentStepID NOTIFY changed)
    Q_PROPERTY(QString titleKey READ titleKey NOTIFY changed)
    Q_PROPERTY(QString bodyKey READ bodyKey NOTIFY changed)
    Q_PROPERTY(QString icon READ icon NOTIFY changed)
    /// The arrow drawn with the card: 0 up (the card is below its target), 1 down (above it), 2 none.
    Q_PROPERTY(int arrow READ arrowValue NOTIFY changed)
    Q_PROPERTY(bool hasTarget READ hasTarget NOTIFY changed)
    Q_PROPERTY(QRectF targetFrame READ targetFrameValue NOTIFY changed)
    /// Where the card goes, its arrow included.
    Q_PROPERTY(QRectF cardFrame READ cardFrame NOTIFY changed)
    /// The room the card needs beside a target (its height and a gap on either side), for
    /// scrolling a target into sight with its card.
    Q_PROPERTY(qreal cardRoom READ cardRoom NOTIFY changed)
    Q_PROPERTY(QString nextTitleKey READ nextTitleKey NOTIFY changed)
    Q_PROPERTY(QString accessibilityLabel READ accessibilityLabel NOTIFY changed)

public:
    static constexpr qreal kCardWidth = 358;
    // What an arrow adds to the card's height (it overlaps the body by 1 point).
    static constexpr qreal kArrowExtent = 27;
    // Between the card and its target, and between the card and the edges of its area.
    static constexpr qreal kCardGap = 20;

    enum class CardSide { above, below, right, left, centred };

    struct CardPlacement {
        QRectF frame;
        CardSide side = CardSide::centred;
    };

    explicit OnboardingTourModel(QObject* parent = nullptr);

    // Default: the app state's user defaults (none without a state: nothing is read or kept).
    void setDefaults(cvl::UserDefaults* defaults) { m_defaults = defaults; }

    [[nodiscard]] CorvaluneAppState* appState() const { return m_appState; }
    void setAppState(CorvaluneAppState* appState);
    [[nodiscard]] const QVariantMap& spotlightFrames() const { return m_spotlightFrames; }
    void setSpotlightFrames(const QVariantMap& frames);
    [[nodiscard]] const QVariantMap& spotlightStages() const { return m_spotlightStages; }
    void setSpotlightStages(const QVariantMap& stages);
    [[nodiscard]] qreal width() const { return m_width; }
    void setWidth(qreal width);
    [[nodiscard]] qreal height() const { return m_height; }
    void setHeight(qreal height);
    [[nodiscard]] qreal cardBodyHeight() const { return m_cardBodyHeight; }
    void setCardBodyHeight(qreal height);
    [[nodiscard]] int stepIndex() const { return m_stepIndex; }

    // The steps of the screen shown now; the connect step only while Planning Center is not
    // configured (skipped, rejected or without credentials).
    [[nodiscard]] QList<OnboardingStep> visibleSteps() const;
    [[nodiscard]] int visibleStepCount() const { return int(visibleSteps().size()); }
    // The visible step at `stepIndex` (held at the last), or the welcome step when none is visible.
    [[nodiscard]] OnboardingStep currentStep() const;
    [[nodiscard]] int currentStepID() const { return currentStep().id; }
    [[nodiscard]] QString titleKey() const { return currentStep().titleKey; }
    [[nodiscard]] QString bodyKey() const { return currentStep().bodyKey; }
    [[nodiscard]] QString icon() const { return currentStep().icon; }
    [[nodiscard]] int arrowValue() const;
    [[nodiscard]] std::optional<QRectF> targetFrame() const;
    [[nodiscard]] bool hasTarget() const { return targetFrame().has_value(); }
    [[nodiscard]] QRectF targetFrameValue() const { return targetFrame().value_or(QRectF()); }
    [[nodiscard]] CardPlacement cardPlacement() const;
    [[nodiscard]] QRectF cardFrame() const { return cardPlacement().frame; }
    [[nodiscard]] qreal cardRoom() const { return m_cardBodyHeight + kArrowExtent + 2 * kCardGap; }
    [[nodiscard]] QString nextTitleKey() const;
    [[nodiscard]] QString accessibilityLabel() const;

    // The card of `bodyHeight` for a step with `arrow`, in a window of `window` size: centred
    // without a target (or without an arrow), else beside `target` as the class comment says,
    // within `stage` (the area the target is seen in) when it has room there.
    [[nodiscard]] static CardPlacement placeCard(OnboardingStep::Arrow arrow, const std::optional<QRectF>& target,
        const QRectF& stage, QSizeF window, qreal bodyHeight);

    // Next, or on the last visible step Done: the tour ends, and the screen's part counts as seen.
    Q_INVOKABLE void advance();
    // Skip and the close button: the tour ends and counts as seen.
    Q_INVOKABLE void skip();

Q_SIGNALS:
    void appStateChanged();
    void changed();

private:
    [[nodiscard]] cvl::UserDefaults* defaults() const;
    [[nodiscard]] bool showsConnectStep() const;

    QPointer<CorvaluneAppState> m_appState;
    cvl::UserDefaults* m_defaults = nullptr;
    QVariantMap m_spotlightFrames;
    QVariantMap m_spotlightStages;
    qreal m_width = 0;
    qreal m_height = 0;
    qreal m_cardBodyHeight = 0;
    int m_stepIndex = 0;
};
