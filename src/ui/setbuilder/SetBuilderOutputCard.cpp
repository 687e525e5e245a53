#include "ui/setbuilder/SetBuilderOutputCard.h"

#include "model/SetBuilderSetEdits.h"
#include "services/OutputPathManager.h"
#include "state/CorvaluneAppState.h"
#include "support/async/PostTask.h"
#include "ui/setbuilder/SetBuilderPanels.h"

namespace {

// The reason stored in the session's export readiness, in the model's own words like every other
// reason there (the session keeps them as data, not as display text).
const QString outputMirrorReason
    = QStringLiteral("Output setup is mirrored from Generate and omitted from Set Builder preview output.");

} // namespace

SetBuilderOutputCard::SetBuilderOutputCard(SetBuilderSessionAccess& session, CorvaluneAppState* appModel,
    OutputPathManager* outputPathManager, QObject* parent)
    : SetBuilderPanelCard(session, &cvl::ui::setbuilder::outputPanel, parent)
    , m_appModel(appModel)
    , m_outputPathManager(outputPathManager)
{
    if (m_appModel) {
        connect(m_appModel, &CorvaluneAppState::abletonVersionChanged, this,
            &SetBuilderOutputCard::versionChoiceChanged);
    }
}

QString SetBuilderOutputCard::versionChoice() const
{
    return rawValue(m_appModel ? m_appModel->abletonVersion() : m_versionWithoutApp);
}

void SetBuilderOutputCard::resetMirror()
{
    cvl::ui::setbuilder::OutputMirror mirror;
    if (m_outputPathManager) {
        mirror.resolvedPath = m_outputPathManager->displayState().resolvedPath;
        mirror.effectivePath = m_outputPathManager->displayState().effectivePath;
    }
    mirror.abletonVersion = m_appModel ? m_appModel->abletonVersion() : m_versionWithoutApp;
    SetBuilderSession copy = session();
    copy.outputSettings = cvl::ui::setbuilder::currentOutputSettings(mirror);
    resetExportReadiness(copy, outputMirrorReason);
    storeSession(std::move(copy));
}

void SetBuilderOutputCard::chooseFolder()
{
    cvl::postTask(this, [this]() -> QCoro::Task<> { co_await runChooseFolder(); });
}

QCoro::Task<> SetBuilderOutputCard::runChooseFolder()
{
    QPointer self(this);
    if (QPointer<OutputPathManager> manager = m_outputPathManager) {
        (void)co_await manager->pickFolder();
    }
    if (self) {
        resetMirror();
    }
}

void SetBuilderOutputCard::chooseVersion(const QString& version)
{
    const std::optional<AbletonVersion> value = abletonVersionFromRawValue(version);
    if (!value) {
        return;
    }
    if (m_appModel) {
        m_appModel->setAbletonVersion(*value);
    } else {
        m_versionWithoutApp = *value;
        Q_EMIT versionChoiceChanged();
    }
    resetMirror();
}
