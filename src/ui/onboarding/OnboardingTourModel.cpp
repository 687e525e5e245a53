/*
 * Works out what the guided tour shows from the app state's current screen, a step index and the
 * geometry handed in through the setters. Results are not cached: the getters filter the step list
 * again on each call, pick the current step, look up its target frame by id and place the card
 * beside it. One signal, changed(), therefore announces nearly every property. Data runs from
 * visibleSteps() through currentStep() and targetFrame() to cardPlacement(), from which the drawn
 * arrow follows. advance() and skip() end the tour by writing to the stored defaults and clearing
 * the navigation's flag.
 */
#include "ui/onboarding/OnboardingTourModel.h"

#include "services/L10n.h"
#include "state/TourProgress.h"
#include "support/settings/UserDefaults.h"
#include "ui/common/SourceBinding.h"

#include <algorithm>

using namespace Qt::StringLiterals;
using Arrow = OnboardingStep::Arrow;
using TargetScreen = OnboardingStep::TargetScreen;

QString OnboardingStep::title() const
{
    return L10n::string(titleKey);
}

QString OnboardingStep::body() const
{
    return L10n::string(bodyKey);
}

// The ids serve as keys into the spotlight maps, and visibleSteps() tests for id 1, so renumbering
// a step has to reach those places too. A step's arrow also chooses the card's preferred side:
// down puts the card above its target, up below it.
QList<OnboardingStep> OnboardingStep::all()
{
    return {
        { 0, u"onboarding.tour.welcome.title"_s, u"onboarding.tour.welcome.body"_s, u"waveform"_s, Arrow::none,
            TargetScreen::service },
        { 1, u"onboarding.tour.connect.title"_s, u"onboarding.tour.connect.body"_s, u"link.circle.fill"_s, Arrow::down,
            TargetScreen::service },
        { 2, u"onboarding.tour.pick_service.title"_s, u"onboarding.tour.pick_service.body"_s, u"calendar.circle.fill"_s,
            Arrow::up, TargetScreen::service },
        { 3, u"onboarding.tour.output_options.title"_s, u"onboarding.tour.output_options.body"_s,
            u"slider.horizontal.3"_s, Arrow::down, TargetScreen::generate },
        { 4, u"onboarding.tour.generate.title"_s, u"onboarding.tour.generate.body"_s, u"bolt.circle.fill"_s, Arrow::down,
            TargetScreen::generate },
    };
}

OnboardingTourModel::OnboardingTourModel(QObject* parent)
    : QObject(parent)
{
}

void OnboardingTourModel::setAppState(CorvaluneAppState* appState)
{
    // Copied before the rebind, because the old state's setup part is still needed afterwards to
    // disconnect from it.
    const QPointer<CorvaluneAppState> previous = m_appState;
    if (!cvl::ui::rebindSource(m_appState, appState, this)) {
        return;
    }
    // The setup part's announcements go with the state they belong to.
    if (previous) {
        disconnect(&previous->setup(), nullptr, this, nullptr);
    }
    if (m_appState) {
        // Both signals can change which steps are visible: the screen selects the group, the setup
        // state decides on the connect step.
        connect(&m_appState->navigation(), &AppNavigation::currentScreenChanged, this, &OnboardingTourModel::changed);
        connect(&m_appState->setup(), &SetupProgress::pcoStateChanged, this, &OnboardingTourModel::changed);
    }
    Q_EMIT appStateChanged();
    Q_EMIT changed();
}

void OnboardingTourModel::setSpotlightFrames(const QVariantMap& frames)
{
    // An unchanged value must stay silent, as each changed() makes QML read all the bound
    // properties again, card placement included.
    if (m_spotlightFrames == frames) {
        return;
    }
    m_spotlightFrames = frames;
    Q_EMIT changed();
}

void OnboardingTourModel::setSpotlightStages(const QVariantMap& stages)
{
    if (m_spotlightStages == stages) {
        return;
    }
    m_spotlightStages = stages;
    Q_EMIT changed();
}

void OnboardingTourModel::setWidth(qreal width)
{
    // The comparison is relative, so any nonzero size after the initial 0 counts as a change,
    // while rounding noise does not.
    if (qFuzzyCompare(m_width, width)) {
        return;
    }
    m_width = width;
    Q_EMIT changed();
}

void OnboardingTourModel::setHeight(qreal height)
{
    if (qFuzzyCompare(m_height, height)) {
        return;
    }
    m_height = height;
    Q_EMIT changed();
}

void OnboardingTourModel::setCardBodyHeight(qreal height)
{
    if (qFuzzyCompare(m_cardBodyHeight, height)) {
        return;
    }
    m_cardBodyHeight = height;
    Q_EMIT changed();
}

cvl::UserDefaults* OnboardingTourModel::defaults() const
{
    if (m_defaults) {
        return m_defaults;
    }
    // The app state's own: a skip recorded anywhere else would not stop its next start.
    return m_appState ? &m_appState->defaults() : nullptr;
}

// Either stored flag brings the step back even when credentials exist. Without a store the flags
// count as unset and the credentials alone decide.
bool OnboardingTourModel::showsConnectStep() const
{
    const cvl::UserDefaults* stored = defaults();
    return (stored != nullptr
               && (stored->boolForKey(SetupProgress::kPCOSetupSkippedKey)
                   || stored->boolForKey(SetupProgress::kPCOCredentialsRejectedKey)))
        || !SetupProgress::hasPCOCredentials();
}

// Positions in this list are what m_stepIndex counts, not ids. With the connect step hidden, the
// service screen gives ids 0 and 2, so index 1 means id 2. Screens other than service and generate
// have no steps.
QList<OnboardingStep> OnboardingTourModel::visibleSteps() const
{
    if (!m_appState) {
        return {};
    }
    const Screen::Kind kind = m_appState->navigation().currentScreen().kind();
    std::optional<TargetScreen> screen;
    if (kind == Screen::Kind::service) {
        screen = TargetScreen::service;
    } else if (kind == Screen::Kind::generate) {
        screen = TargetScreen::generate;
    }
    if (!screen) {
        return {};
    }
    QList<OnboardingStep> steps;
    for (const OnboardingStep& step : OnboardingStep::all()) {
        if (step.targetScreen != *screen) {
            continue;
        }
        if (step.id == 1 && !showsConnectStep()) {
            continue;
        }
        steps.append(step);
    }
    return steps;
}

OnboardingStep OnboardingTourModel::currentStep() const
{
    const QList<OnboardingStep> steps = visibleSteps();
    if (steps.isEmpty()) {
        return OnboardingStep::all().constFirst();
    }
    // The list can shrink while the index stays: at index 2 of ids 0, 1, 2, losing the connect
    // step leaves two entries and the index is held at 1, still id 2. The empty case has returned
    // above, so the upper bound is at least 0.
    return steps.at(std::clamp(m_stepIndex, 0, int(steps.size()) - 1));
}

std::optional<QRectF> OnboardingTourModel::targetFrame() const
{
    const auto found = m_spotlightFrames.constFind(QString::number(currentStep().id));
    if (found == m_spotlightFrames.constEnd() || !found->canConvert<QRectF>()) {
        return std::nullopt;
    }
    return found->toRectF();
}

OnboardingTourModel::CardPlacement OnboardingTourModel::cardPlacement() const
{
    const std::optional<QRectF> target = targetFrame();
    const auto stage = m_spotlightStages.constFind(QString::number(currentStep().id));
    const QRectF window(0, 0, m_width, m_height);
    return placeCard(currentStep().arrow, target,
        target && stage != m_spotlightStages.constEnd() && stage->canConvert<QRectF>() ? stage->toRectF() : window,
        window.size(), m_cardBodyHeight);
}

// Follows the side the card really got, not the step's wish: a card moved from above to below its
// target needs its arrow pointing up. Cards at the right or left are laid out without arrow
// height.
int OnboardingTourModel::arrowValue() const
{
    switch (cardPlacement().side) {
    case CardSide::above:
        return int(Arrow::down);
    case CardSide::below:
        return int(Arrow::up);
    case CardSide::right:
    case CardSide::left:
        return int(Arrow::none);
    case CardSide::centred:
        break;
    }
    // Without a target the step's arrow is still drawn.
    return int(currentStep().arrow);
}

OnboardingTourModel::CardPlacement OnboardingTourModel::placeCard(
    Arrow arrow, const std::optional<QRectF>& target, const QRectF& stage, QSizeF window, qreal bodyHeight)
{
    const QRectF whole(QPointF(0, 0), window);
    const qreal width = kCardWidth;
    if (!target || arrow == Arrow::none) {
        // For a body of 173 with an arrow, the height is 200; in an 800 by 600 window the card
        // sits at x 221, y 200.
        const qreal height = bodyHeight + (arrow == Arrow::none ? 0 : kArrowExtent);
        return { QRectF((whole.width() - width) / 2, (whole.height() - height) / 2, width, height), CardSide::centred };
    }
    const qreal withArrow = bodyHeight + kArrowExtent;
    // The card on `side` of the target within `area` (at least the gap inside its edges), if it
    // fits there.
    const auto placed = [&](CardSide side, const QRectF& area) -> std::optional<CardPlacement> {
        QRectF frame;
        switch (side) {
        case CardSide::above:
        case CardSide::below:
            // Centred across the area rather than on the target. With a body of 173 and a target
            // from y 300 to 340, above gives a top of 80 and below one of 360.
            frame = QRectF(area.center().x() - width / 2,
                side == CardSide::above ? target->top() - kCardGap - withArrow : target->bottom() + kCardGap, width,
                withArrow);
            break;
        case CardSide::right:
        case CardSide::left: {
            // Level with the target's middle, then pushed inside the area. The inner max keeps the
            // upper bound from falling under the lower one, which std::clamp requires.
            const qreal top = std::clamp(target->center().y() - bodyHeight / 2, area.top() + kCardGap,
                std::max(area.top() + kCardGap, area.bottom() - kCardGap - bodyHeight));
            frame = QRectF(side == CardSide::right ? target->right() + kCardGap : target->left() - kCardGap - width, top,
                width, bodyHeight);
            break;
        }
        case CardSide::centred:
            return std::nullopt;
        }
        // Half a point of slack: a frame measured through a scrolled area is not always whole.
        const qreal inset = kCardGap - 0.5;
        // With 19.5 kept free at both edges, an area narrower than 397 refuses every side.
        if (!area.adjusted(inset, inset, -inset, -inset).contains(frame)) {
            return std::nullopt;
        }
        return CardPlacement { frame, side };
    };
    const CardSide own = arrow == Arrow::up ? CardSide::below : CardSide::above;
    const CardSide other = own == CardSide::above ? CardSide::below : CardSide::above;
    // The area outranks the side: all four sides are tried within the stage before the step's own
    // side is tried in the whole window.
    for (const QRectF& area : { stage, whole }) {
        for (const CardSide side : { own, other, CardSide::right, CardSide::left }) {
            if (const std::optional<CardPlacement> placement = placed(side, area)) {
                return *placement;
            }
        }
    }
    // No room anywhere: on the side with more of it, held inside the window.
    const bool above = target->top() - whole.top() >= whole.bottom() - target->bottom();
    // Equal room picks above. In a window 300 high with a card of 200 and a target from 120 to
    // 160, below has more room (140 against 120); its top of 180 is then held to 100. A window
    // shorter than the card gives a top of 0.
    const qreal top = above ? target->top() - kCardGap - withArrow : target->bottom() + kCardGap;
    return { QRectF((whole.width() - width) / 2, std::clamp(top, 0.0, std::max(0.0, whole.height() - withArrow)), width,
                 withArrow),
        above ? CardSide::above : CardSide::below };
}

QString OnboardingTourModel::nextTitleKey() const
{
    return m_stepIndex >= visibleStepCount() - 1 ? u"common.done_arrow"_s : u"common.next_arrow"_s;
}

QString OnboardingTourModel::accessibilityLabel() const
{
    return L10n::format(u"onboarding.tour.accessibility.label"_s, m_stepIndex + 1, visibleStepCount());
}

void OnboardingTourModel::advance()
{
    if (m_stepIndex < visibleStepCount() - 1) {
        ++m_stepIndex;
        Q_EMIT changed();
        return;
    }
    // Done records the part of the screen shown now; the tour comes back for the other screen's
    // steps until they are walked too (or the tour is skipped).
    if (m_appState) {
        // defaults() cannot be null here, since a set app state supplies its own when none was
        // injected.
        cvl::tour::recordWalked(*defaults(), m_appState->navigation().currentScreen());
        m_appState->navigation().setShowingTour(false);
    }
}

// Unlike Done, which records only the current screen, this sets the flag for the tour as a whole.
// An injected store is written even without an app state.
void OnboardingTourModel::skip()
{
    if (cvl::UserDefaults* stored = defaults()) {
        stored->setBool(SetupProgress::kHasSeenOnboardingKey, true);
    }
    if (m_appState) {
        m_appState->navigation().setShowingTour(false);
    }
}
