/*
 * Replays a JSON document into an app state and a progress view, so that the screen reaches its
 * look through job events. The constructor wires the view to the app state, the generation
 * control, the desktop and m_now, which app state and view both read as the current time;
 * setSource loads a file and play applies it. Within play the order counts: the job is begun
 * before the time moves on and the events are applied, and the review, the stems folder, the
 * details and the failed opening follow.
 */
#include "testing/previews/ProgressPreview.h"

#include "testing/previews/PreviewBookmarks.h"
#include "testing/previews/PreviewDesktop.h"

#include "services/CorvaluneFolderRegistry.h"
#include "services/FolderPaths.h"
#include "services/StemsPathManager.h"
#include "state/CorvaluneAppState.h"

#include "testing/doubles/VirtualClock.h"
#include "support/json/JsonDecoder.h"
#include "support/settings/UserDefaults.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace Qt::Literals::StringLiterals;

// A generation flow that only holds a pending review and forgets it when answered.
class PreviewGenerationControl final : public ProgressGenerationControl {
public:
    std::optional<MatchReviewConfirmation> confirmation;

    // Stores before it signals, so a listener that reads matchReviewConfirmation() from the signal
    // gets the new value. std::nullopt withdraws the review.
    void present(std::optional<MatchReviewConfirmation> value)
    {
        confirmation = std::move(value);
        Q_EMIT matchReviewConfirmationChanged();
    }

    std::optional<MatchReviewConfirmation> matchReviewConfirmation() const override { return confirmation; }
    void clearAcceptedJob() override { }
    void releaseGenerationAccess() override { }
    QCoro::Task<> cancelGeneration() override { co_return; }
    // The entries passed in are dropped: confirming and cancelling both just empty the pending
    // review, and the signal goes out even when none was pending.
    void confirmMatchReview(std::vector<StemMatchEntry>) override { present(std::nullopt); }
    void cancelMatchReview() override { present(std::nullopt); }
    void cancelMatchReviewIfPresented() override { present(std::nullopt); }
};

ProgressPreview::ProgressPreview(QObject* parent)
    : QObject(parent)
    , m_now(QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC))
    , m_defaults(std::make_unique<cvl::UserDefaults>(QString()))
    , m_clock(std::make_unique<cvl::VirtualClock>())
    , m_generation(std::make_unique<PreviewGenerationControl>())
    , m_desktop(std::make_unique<PreviewDesktop>())
    , m_bookmarks(std::make_unique<PreviewBookmarks>())
    , m_view(new ProgressView(this))
{
    CorvaluneAppStateEnvironment environment;
    environment.defaults = m_defaults.get();
    environment.clock = m_clock.get();
    // Evaluated at each call, so when play() advances m_now the app state gets the later time
    // without being told.
    environment.now = [this] { return m_now; };
    environment.historyFilePath = m_folder.filePath(u"history.json"_s);
    m_appState = std::make_unique<CorvaluneAppState>(8765, false, std::nullopt, false, std::move(environment));
    m_view->setAppModel(m_appState.get());
    m_view->setGeneration(m_generation.get());
    m_view->setDesktop(m_desktop.get());
    m_view->setNow([this] { return m_now; });
}

ProgressPreview::~ProgressPreview()
{
    // The view is a QObject child, so left alone it would be deleted by the QObject base
    // destructor, after the smart-pointer members it points to are gone. Deleting it here also
    // takes it off the child list, so it is not deleted twice.
    delete m_view;
    m_view = nullptr;
}

void ProgressPreview::setSource(const QUrl& source)
{
    if (m_source == source) {
        return;
    }
    // Stored before the read, so a file that cannot be opened still becomes the source: m_error
    // names it, sourceChanged is emitted and nothing is played. Setting the same URL again returns
    // early and does not read the file anew.
    m_source = source;
    QFile file(source.isLocalFile() ? source.toLocalFile() : u":"_s + source.path());
    if (!file.open(QIODevice::ReadOnly)) {
        m_error = u"cannot read "_s + source.toString();
    } else {
        m_error.clear();
        play(file.readAll());
    }
    Q_EMIT sourceChanged();
}

void ProgressPreview::play(const QByteArray& document)
{
    // Text that is not a JSON object gives an empty root: the title becomes empty and no job is
    // begun.
    const QJsonObject root = QJsonDocument::fromJson(document).object();
    m_view->setPlanTitle(root.value(u"planTitle"_s).toString());

    const QJsonObject requestJson = root.value(u"request"_s).toObject();
    const QJsonArray events = root.value(u"events"_s).toArray();
    // Events alone are enough to begin a job, which then takes the defaults below: service type
    // st1, an empty output path and stems included.
    if (!requestJson.isEmpty() || !events.isEmpty()) {
        EngineGenerationRequest request;
        request.serviceTypeID = requestJson.value(u"serviceTypeID"_s).toString(u"st1"_s);
        request.outputPath = requestJson.value(u"outputPath"_s).toString();
        request.options.includeStems = requestJson.value(u"includeStems"_s).toBool(true);
        // An absent key leaves the field as the request type initialises it, which an empty string
        // would overwrite.
        if (requestJson.contains(u"targetAbletonVersion"_s)) {
            request.targetAbletonVersion = requestJson.value(u"targetAbletonVersion"_s).toString();
        }
        if (requestJson.contains(u"projectName"_s)) {
            request.projectName = requestJson.value(u"projectName"_s).toString();
        }
        m_appState->beginJob(request, m_view->planTitle());
        // The progress, log, completed and failed events below carry this same job id.
        m_appState->assignEngineJobID(u"preview"_s);
    }

    const QDateTime start = m_now;
    // The job was begun while m_now was still the start, so the current time now lies
    // elapsedSeconds past its beginning: 90 turns 09:00:00 into 09:01:30. Events that carry a time
    // all get this later one. m_now is not set back, so a further document starts from here.
    const QDateTime updated = start.addSecs(root.value(u"elapsedSeconds"_s).toInt());
    m_now = updated;
    // Incremented before use, so numbering starts at 1. Progress, completed and failed events
    // share it while logs take no number: progress, log, completed gives 1, none, 2.
    qint64 sequence = 0;
    for (const QJsonValue& value : events) {
        const QJsonObject event = value.toObject();
        // The first key found in this order decides the kind, so an event with both progress and
        // log counts as progress. An event with none of the five keys is passed over.
        if (event.contains(u"progress"_s)) {
            EngineProgressPayload payload;
            payload.jobID = u"preview"_s;
            payload.label = event.value(u"progress"_s).toString();
            payload.eventType = event.value(u"type"_s).toString(u"job.progress"_s);
            if (event.contains(u"totalSteps"_s)) {
                payload.totalSteps = event.value(u"totalSteps"_s).toInteger();
            }
            payload.sequence = ++sequence;
            payload.timestamp = updated;
            m_appState->applyJobEvent(EngineJobEvent::progress(payload));
        } else if (event.contains(u"log"_s)) {
            // A missing level reads as "info", and a name the level table does not know falls back
            // to info as well.
            m_appState->applyJobEvent(EngineJobEvent::log(EngineLogEntry { QUuid::createUuid(), updated, u"preview"_s,
                EngineLogSource::engineStdout,
                engineLogLevelFromRawValue(event.value(u"level"_s).toString(u"info"_s)).value_or(EngineLogLevel::info),
                event.value(u"log"_s).toString() }));
        } else if (event.contains(u"completed"_s)) {
            EngineCompletionPayload payload;
            payload.jobID = u"preview"_s;
            payload.message = u"Project ready"_s;
            payload.outputPath = event.value(u"completed"_s).toString();
            if (event.contains(u"result"_s)) {
                payload.result = EngineBuildResult::fromJson(cvl::json::Value(event.value(u"result"_s)));
            }
            payload.sequence = ++sequence;
            payload.timestamp = updated;
            m_appState->applyJobEvent(EngineJobEvent::completed(payload));
        } else if (event.contains(u"failed"_s)) {
            // A reason that is absent or not a string is passed on as no reason, not as an empty
            // one.
            const QJsonValue reason = event.value(u"reason"_s);
            std::map<QString, QString> details;
            const QJsonObject detailsJson = event.value(u"details"_s).toObject();
            for (auto it = detailsJson.begin(); it != detailsJson.end(); ++it) {
                // toString() converts nothing: a JSON number gives an empty text, so the document
                // has to write a status as "403", in quotes.
                details.emplace(it.key(), it.value().toString());
            }
            m_appState->applyJobEvent(EngineJobEvent::failed(EngineStructuredErrorPayload::make(
                event.value(u"failed"_s).toString(), event.value(u"message"_s).toString(),
                reason.isString() ? std::optional(reason.toString()) : std::nullopt, std::move(details), std::nullopt,
                u"preview"_s, ++sequence, updated)));
        } else if (event.contains(u"cancelled"_s)) {
            // The key's presence is enough; its value is not read.
            m_appState->markJobCancelled();
        }
    }

    if (root.contains(u"matchReview"_s)) {
        // Goes through present() so that the change signal is emitted for the view, which was
        // connected to this control at construction.
        m_generation->present(ProgressGenerationControl::MatchReviewConfirmation { u"preview"_s,
            StemMatchResult::fromJson(cvl::json::Value(root.value(u"matchReview"_s))), m_view->planTitle() });
    }
    if (root.contains(u"stemsFolder"_s)) {
        // The stems library the user chose, with its bookmark: every look-up finds it again.
        m_registry = CorvaluneFolderRegistry::load(
            *m_bookmarks, QUrl::fromLocalFile(m_folder.filePath(u"folder-registry.json"_s)));
        const QString stems = root.value(u"stemsFolder"_s).toString();
        // The folder is put into the registry before the manager is built on it.
        m_registry->setFolder(cvl::FolderPaths::fileURL(stems), stems, FolderKey::stemsFolder);
        m_stems = std::make_unique<StemsPathManager>(*m_registry, AnalyticsRecorder(m_analytics, *m_defaults), m_dialogs);
        m_view->setStemsPathManager(m_stems.get());
    }
    // A document without showDetails closes the details, since a missing value reads as false.
    m_view->details()->setShowingDetails(root.value(u"showDetails"_s).toBool());
    if (root.value(u"openFails"_s).toBool()) {
        // The user opens the built set on a desktop without Ableton Live or any other application
        // for it; the project's folder is taken as found.
        m_desktop->available = false;
        for (const QJsonValue& name : root.value(u"fileManagers"_s).toArray()) {
            // The name serves twice: "Files" gives the id "Files.desktop" and the shown name
            // "Files". PreviewDesktop offers these for paths that do not end in .als, so the built
            // set itself still finds no application.
            m_desktop->folderApplications.append({ name.toString() + u".desktop"_s, name.toString() });
        }
        // Comes last because the desktop must already be unavailable and the events applied.
        // Without an output path nothing is opened.
        if (const std::optional<QString> path = m_view->projectOutputPath()) {
            m_view->opener()->openProjectInAbleton(ProjectOpenTarget { QUrl::fromLocalFile(*path), {} });
        }
    }
}
