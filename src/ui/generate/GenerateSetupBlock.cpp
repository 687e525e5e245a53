/*
 * Works out whether missing setup blocks the generate screen, and words the block and its buttons
 * to match. The answers are not stored: the getters compute them afresh from the environment and
 * the mode, and `changed` says when to read them again. That signal also runs `tellApp`, which
 * passes the state on to the app's setup progress only when it flips. When both the connection and
 * the stems folder are missing, the connection comes first.
 */
#include "ui/generate/GenerateSetupBlock.h"

#include "ui/generate/GenerateMode.h"

#include "analytics/AnalyticsRecorder.h"
#include "services/L10n.h"
#include "services/OutputPathManager.h"
#include "services/StemsPathManager.h"
#include "state/CorvaluneAppState.h"

#include "support/async/PostTask.h"

using namespace Qt::Literals::StringLiterals;

GenerateSetupBlock::GenerateSetupBlock(
    const GenerateViewEnvironment& environment, const GenerateMode& mode, QObject* parent)
    : QObject(parent)
    , m_environment(environment)
    , m_mode(mode)
{
    connect(m_environment.stemsPathManager->inner(), &OutputPathManager::displayStateChanged, this,
        &GenerateSetupBlock::changed);
    connect(&m_environment.appModel->setup(), &SetupProgress::pcoStateChanged, this, &GenerateSetupBlock::changed);
    // The tour waits while the block is up.
    connect(this, &GenerateSetupBlock::changed, this, &GenerateSetupBlock::tellApp);
}

GenerateSetupBlock::~GenerateSetupBlock()
{
    // A screen that goes with its block up no longer holds the tour back.
    if (m_toldApp) {
        // `m_toldApp` is set only while the last thing told was "shown", so nothing is sent twice.
        m_toldApp->setSetupBlockShown(false);
    }
}

bool GenerateSetupBlock::isPCOMissing() const
{
    if (!m_mode.needsPlanningCenter()) {
        return false;
    }
    // The environment's own check, when given, replaces the one on the saved defaults.
    return m_environment.isPCOConfigured ? !m_environment.isPCOConfigured()
                                         : !SetupProgress::isPCOConfigured(m_environment.appModel->defaults());
}

bool GenerateSetupBlock::isStemsFolderMissing() const
{
    return !generateStemsFolderPath(m_environment);
}

bool GenerateSetupBlock::isShown() const
{
    return isPCOMissing() || isStemsFolderMissing();
}

QString GenerateSetupBlock::message() const
{
    if (isPCOMissing()) {
        return isStemsFolderMissing() ? L10n::string(u"generate.setup_block.message.pco_and_stems"_s)
                                      : L10n::string(u"generate.setup_block.message.pco"_s);
    }
    // Also returned when nothing is missing, so the text means something only while `isShown()` is
    // true.
    return L10n::string(u"generate.setup_block.message.stems"_s);
}

QString GenerateSetupBlock::symbol() const
{
    return isPCOMissing() ? u"link.badge.plus"_s : u"folder.badge.plus"_s;
}

QString GenerateSetupBlock::buttonText() const
{
    return isPCOMissing() ? L10n::string(u"onboarding.ready.connect"_s)
                          : L10n::string(u"generate.setup_block.choose_stems"_s);
}

QString GenerateSetupBlock::backText() const
{
    // Worded for where it leads.
    return m_mode.backScreen() == Screen::modePicker() ? L10n::string(u"generate.setup_block.back_to_build"_s)
                                                       : L10n::string(u"generate.setup_block.back_to_services"_s);
}

void GenerateSetupBlock::performPrimaryAction()
{
    // Tests in the same order as `buttonText()`, so that the button does what it says.
    if (isPCOMissing()) {
        setShowingPCOSetupSheet(true);
        return;
    }
    StemsPathManager* stems = m_environment.stemsPathManager;
    cvl::postTask(this, [stems]() -> QCoro::Task<> { (void)co_await stems->pickFolder(); });
}

void GenerateSetupBlock::performBackAction()
{
    m_environment.appModel->navigation().setCurrentScreen(m_mode.backScreen());
}

void GenerateSetupBlock::trackShown()
{
    // Reports once per object; the properties describe what was missing at that first call.
    if (m_hasCapturedShown) {
        return;
    }
    m_hasCapturedShown = true;
    const AnalyticsProperties properties {
        { AnalyticsProperty::missingPco, isPCOMissing() },
        { AnalyticsProperty::missingStemsFolder, isStemsFolderMissing() },
    };
    // The environment's `capture` takes the place of the app's analytics, so an event goes to one
    // of them, not both.
    if (m_environment.capture) {
        m_environment.capture(AnalyticsEvent::setupBlockedGeneration, properties);
    } else if (m_environment.appModel != nullptr) {
        m_environment.appModel->analytics().capture(AnalyticsEvent::setupBlockedGeneration, properties);
    }
}

void GenerateSetupBlock::setShowingPCOSetupSheet(bool showing)
{
    // Pressing again while this is still true emits nothing, so it has to go back to false when
    // the sheet closes.
    if (m_isShowingPCOSetupSheet != showing) {
        m_isShowingPCOSetupSheet = showing;
        Q_EMIT sheetChanged();
    }
}

void GenerateSetupBlock::setOnDisplay(bool onDisplay)
{
    m_isOnDisplay = onDisplay;
    tellApp();
}

void GenerateSetupBlock::tellApp()
{
    const bool shown = m_isOnDisplay && isShown();
    // Compares with what the app was last told. With the folder missing on display, shown is true
    // and the pointer null, so it goes on; a second `changed` finds both true and stops here.
    if (shown == !m_toldApp.isNull()) {
        return;
    }
    SetupProgress& setup = m_environment.appModel->setup();
    // Updated before the call below, so a signal that leads back here during it finds the state
    // settled and returns.
    m_toldApp = shown ? &setup : nullptr;
    setup.setSetupBlockShown(shown);
}
