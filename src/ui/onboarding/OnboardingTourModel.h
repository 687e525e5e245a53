#pragma once

// The guided tour's state: which steps belong to the screen shown now (the plans list or a plan's
// generate screen), which one is current, where its card goes relative to the marked element,
// and how the tour ends. The drawing is OnboardingTour.qml's; the spotlight frames come from the
// root view, in its own coordinates.

#include "state/CorvaluneAppState.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QRectF>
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
    /// The tour's own height, for the card's place.
    Q_PROPERTY(qreal height READ height WRITE setHeight NOTIFY changed)
    Q_PROPERTY(int stepIndex READ stepIndex NOTIFY changed)
    Q_PROPERTY(int visibleStepCount READ visibleStepCount NOTIFY changed)
    Q_PROPERTY(int currentStepID READ currentStepID NOTIFY changed)
    Q_PROPERTY(QString titleKey READ titleKey NOTIFY changed)
    Q_PROPERTY(QString bodyKey READ bodyKey NOTIFY changed)
    Q_PROPERTY(QString icon READ icon NOTIFY changed)
    /// 0 card below the target (arrow up), 1 card above it (arrow down), 2 no arrow.
    Q_PROPERTY(int arrow READ arrowValue NOTIFY changed)
    Q_PROPERTY(bool hasTarget READ hasTarget NOTIFY changed)
    Q_PROPERTY(QRectF targetFrame READ targetFrameValue NOTIFY changed)
    Q_PROPERTY(qreal cardCenterY READ cardCenterY NOTIFY changed)
    Q_PROPERTY(QString nextTitleKey READ nextTitleKey NOTIFY changed)
    Q_PROPERTY(QString accessibilityLabel READ accessibilityLabel NOTIFY changed)

public:
    static constexpr qreal kCardHalfHeight = 110;
    static constexpr qreal kCardGap = 20;

    explicit OnboardingTourModel(QObject* parent = nullptr);

    // Default: the app state's user defaults (the standard ones without a state).
    void setDefaults(cvl::UserDefaults* defaults) { m_defaults = defaults; }

    [[nodiscard]] CorvaluneAppState* appState() const { return m_appState; }
    void setAppState(CorvaluneAppState* appState);
    [[nodiscard]] const QVariantMap& spotlightFrames() const { return m_spotlightFrames; }
    void setSpotlightFrames(const QVariantMap& frames);
    [[nodiscard]] qreal height() const { return m_height; }
    void setHeight(qreal height);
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
    [[nodiscard]] int arrowValue() const { return int(currentStep().arrow); }
    [[nodiscard]] std::optional<QRectF> targetFrame() const;
    [[nodiscard]] bool hasTarget() const { return targetFrame().has_value(); }
    [[nodiscard]] QRectF targetFrameValue() const { return targetFrame().value_or(QRectF()); }
    [[nodiscard]] qreal cardCenterY() const { return cardCenterY(currentStep().arrow, targetFrame(), m_height); }
    [[nodiscard]] QString nextTitleKey() const;
    [[nodiscard]] QString accessibilityLabel() const;

    // The card's vertical centre: below an `up` target, above a `down` one, never closer than
    // 130 points to the window's edges; the middle without a target or an arrow.
    [[nodiscard]] static qreal cardCenterY(OnboardingStep::Arrow arrow, const std::optional<QRectF>& target, qreal height);

    // Next, or on the last visible step Done: the tour ends, and the screen's part counts as seen.
    Q_INVOKABLE void advance();
    // Skip and the close button: the tour ends and counts as seen.
    Q_INVOKABLE void skip();

Q_SIGNALS:
    void appStateChanged();
    void changed();

private:
    [[nodiscard]] cvl::UserDefaults& defaults() const;
    [[nodiscard]] bool showsConnectStep() const;

    QPointer<CorvaluneAppState> m_appState;
    cvl::UserDefaults* m_defaults = nullptr;
    QVariantMap m_spotlightFrames;
    qreal m_height = 0;
    int m_stepIndex = 0;
};
