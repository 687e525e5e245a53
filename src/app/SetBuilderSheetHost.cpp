#include "app/SetBuilderSheetHost.h"

#include "engine/client/TypedEngineClient.h"
#include "model/AbletonVersion.h"
#include "model/SetBuilderSessionBuilder.h"
#include "services/L10n.h"
#include "services/OutputPathManager.h"
#include "state/CorvaluneAppState.h"
#include "support/text/Trim.h"
#include "ui/generate/GenerateView.h"
#include "ui/setbuilder/SetBuilderWorkspace.h"

#include <QJSEngine>

using namespace Qt::StringLiterals;

namespace {

std::optional<QString> trimmedOrNone(const QString& text)
{
    QString result = cvl::text::trimmed(text);
    return result.isEmpty() ? std::nullopt : std::optional(result);
}

} // namespace

namespace cvl::ui::setbuilder {

ReviewedSet reviewedSetOfPlan(const QString& planTitle, const QString& planDates,
    const std::vector<EnginePlanSong>& songs, const QHash<PCOSongKey, PCOSongFieldOverrides>& overrides,
    std::optional<QString> abletonVersion)
{
    ReviewedSet set;
    set.id = QUuid::createUuid();
    set.name = trimmedOrNone(planTitle).value_or(L10n::string(u"manual.untitled_set"_s));
    set.date = trimmedOrNone(planDates);
    set.abletonVersion = std::move(abletonVersion);
    set.songs.reserve(songs.size());
    for (size_t i = 0; i < songs.size(); ++i) {
        const EnginePlanSong& planSong = songs[i];
        const PCOSongFieldOverrides edits
            = overrides.value(PCOSongKey::make(planSong, static_cast<qint64>(i)), PCOSongFieldOverrides {});
        ReviewedSong song;
        song.id = QUuid::createUuid();
        song.title = trimmedOrNone(planSong.title).value_or(L10n::string(u"set_builder.untitled_song"_s));
        song.key = trimmedOrNone(edits.key.value_or(planSong.key));
        song.bpm = edits.bpm ? edits.bpm : planSong.bpm;
        song.timeSignature = trimmedOrNone(edits.timeSignature.value_or(planSong.timeSignature.value_or(QString())));
        if (planSong.length) {
            song.duration = static_cast<double>(*planSong.length);
        }
        song.sourceKind = ReviewedSongSourceKind::planningCenter;
        set.songs.push_back(std::move(song));
    }
    set.renumberSongs();
    return set;
}

ReviewedSet reviewedSetOfGenerateScreen(const GenerateView& view, const CorvaluneAppState& appState)
{
    const QString version = rawValue(appState.abletonVersion());
    if (view.isManualMode()) {
        const ManualSetlist& draft = appState.manualSetDraft();
        return ReviewedSet::fromManual(draft.name, draft.songs, version,
            { L10n::string(u"manual.untitled_set"_s), L10n::string(u"set_builder.untitled_song"_s) });
    }
    return reviewedSetOfPlan(
        view.planTitle(), view.planDates(), view.plan()->reviewSongs(), view.plan()->pcoFieldOverrides(), version);
}

} // namespace cvl::ui::setbuilder

SetBuilderSheetHost::SetBuilderSheetHost(QObject* parent)
    : QObject(parent)
{
}

SetBuilderSheetHost::~SetBuilderSheetHost() = default;

void SetBuilderSheetHost::setAppModel(CorvaluneAppState* appModel)
{
    if (m_appModel != appModel) {
        m_appModel = appModel;
        Q_EMIT inputsChanged();
    }
}

void SetBuilderSheetHost::setOutputPathManager(OutputPathManager* manager)
{
    if (m_outputPathManager != manager) {
        m_outputPathManager = manager;
        Q_EMIT inputsChanged();
    }
}

void SetBuilderSheetHost::setEngineConnections(EngineConnections* connections)
{
    if (m_engineConnections != connections) {
        m_engineConnections = connections;
        Q_EMIT inputsChanged();
    }
}

void SetBuilderSheetHost::setPresented(bool presented)
{
    if (!presented) {
        close();
    }
}

bool SetBuilderSheetHost::presentFor(QObject* generateView, bool canGenerate)
{
    const auto* view = qobject_cast<GenerateView*>(generateView);
    if (view == nullptr || m_appModel == nullptr) {
        return false;
    }
    present(cvl::ui::setbuilder::reviewedSetOfGenerateScreen(*view, *m_appModel), canGenerate,
        *view->environment().defaults, *view->environment().bookmarks, *view->environment().dialogs);
    return true;
}

void SetBuilderSheetHost::present(const ReviewedSet& reviewedSet, bool canGenerate, cvl::UserDefaults& defaults,
    cvl::BookmarkBackend& bookmarks, DialogService& dialogs)
{
    close();
    m_workspace = new SetBuilderWorkspace({ .session = makeSetBuilderSession(reviewedSet),
                                              .canGenerate = canGenerate,
                                              .enginePort = m_appModel ? m_appModel->engine().enginePort() : 0,
                                              .isSupportModeEnabled = false,
                                              .appModel = m_appModel,
                                              .outputPathManager = m_outputPathManager },
        defaults, bookmarks, dialogs, this);
    QJSEngine::setObjectOwnership(m_workspace, QJSEngine::CppOwnership);
    m_workspace->setEngineClientFactory(
        [connections = m_engineConnections](int port) -> std::shared_ptr<TypedEngineClienting> {
            return EngineConnections::clientOf(connections.data(), port);
        });
    connect(m_workspace, &SetBuilderWorkspace::cancelRequested, this, &SetBuilderSheetHost::close);
    connect(m_workspace, &SetBuilderWorkspace::continueRequested, this, [this] {
        close();
        Q_EMIT primaryActionRequested();
    });
    Q_EMIT presentedChanged();
}

void SetBuilderSheetHost::close()
{
    if (m_workspace == nullptr) {
        return;
    }
    // The look lets go of the workspace first; the workspace may be the sender of the request.
    SetBuilderWorkspace* workspace = std::exchange(m_workspace, nullptr);
    workspace->disconnect(this);
    Q_EMIT presentedChanged();
    workspace->deleteLater();
}
