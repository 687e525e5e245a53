/*
 * A fixture builds fresh managers for a test and passes raw pointers to them, together with the
 * fakes, into the environment from which it opens one screen at a time. The fakes answer from
 * plain fields that a test sets beforehand and log incoming calls as strings, so a test can
 * compare both the calls and their order. Work can be held midway: a coroutine then polls a flag
 * every millisecond, which means the test has to clear the hold and keep the event loop running
 * until the work ends. The screen borrows everything it is given, so it has to be destroyed before
 * the managers and the app state.
 */
#pragma once

// The generate screen on the real app state, folder managers and template manager, over a
// throw-away folder tree with scripted bookmarks and panels; the generation view model, the
// engine's song list and the stem finder are fakes a test scripts.

#include "services/folders/FolderTestSupport.h"

#include "ui/generate/GenerateView.h"

#include "common/TestSupport.h"
#include "engine/client/TypedEngineClientError.h"
#include "services/AdditionalStemsLibrariesManager.h"
#include "services/FileAccessManager.h"
#include "services/L10n.h"
#include "services/OutputPathManager.h"
#include "services/StemOverrideAccessManager.h"
#include "services/StemsPathManager.h"
#include "state/CorvaluneAppState.h"
#include "support/settings/PlatformPaths.h"
#include "support/settings/UserDefaults.h"
#include "templates/TemplateBookmarkManager.h"
#include "testing/doubles/RecordingAnalyticsClient.h"

#include <QCoreApplication>
#include <QCoro/QCoroTimer>
#include <QHash>
#include <QTimer>

#include <algorithm>
#include <deque>
#include <functional>
#include <map>

namespace generate_test {

using namespace Qt::Literals::StringLiterals;
using folders_test::settleFolderWork;

inline cvl::StemCandidate candidate(const QString& path, double score)
{
    return { QUuid::createUuid(), path, QFileInfo(path).fileName(), score };
}

// A finder answering from a table by title; answers can be held back until the test releases them.
class FakeStemFinding final : public GenerateStemFinding {
public:
    // The answer depends on the exact title alone; the roots only show up in the log. A search for
    // "Holy" in /a and /b is logged as "Holy @ /a|/b", and a title without an entry gives an empty
    // list.
    QCoro::Task<std::vector<cvl::StemCandidate>> find(QString title, QStringList roots) override
    {
        calls.append(title + u" @ "_s + roots.join(u'|'));
        if (holdAnswers) {
            // The flag lives in this coroutine's frame and the queue keeps its address, so an
            // entry is usable only while this search is suspended here. The loop ends on the flag
            // alone: turning holdAnswers off lets later searches straight through but does not
            // free one that is already held.
            bool released = false;
            waiting.append(&released);
            while (!released) {
                co_await QCoro::sleepFor(std::chrono::milliseconds(1));
            }
        }
        // The table is read after the hold, so a test may still change the answer while the search
        // is waiting.
        std::vector<cvl::StemCandidate> found = answers.value(title);
        ++answered;
        co_return found;
    }

    QCoro::Task<cvl::discovery::rootsearch::StemSearchBackgroundResult> backgroundSearch(
        QStringList roots, QString title) override
    {
        calls.append(u"background "_s + title + u" @ "_s + roots.join(u'|'));
        if (holdAnswers) {
            bool released = false;
            waiting.append(&released);
            while (!released) {
                co_await QCoro::sleepFor(std::chrono::milliseconds(1));
            }
        }
        ++answered;
        // A scripted result wins and is returned untouched, whatever roots were asked for. This is
        // how a test describes unreadable roots or results that differ from root to root.
        if (const auto found = backgroundAnswers.find(title); found != backgroundAnswers.end()) {
            co_return found->second;
        }
        // Without a scripted result, every root is reported readable and is given the title's
        // whole answer. With roots /a and /b and two candidates, the first scoring 0.9, both root
        // results say 2 and 0.9, while the candidate list still holds two entries, not four. The
        // score is that of the first entry, so a test lists its best candidate first.
        cvl::discovery::rootsearch::StemSearchBackgroundResult result;
        result.readableRoots = roots;
        for (const QString& root : roots) {
            result.probeResults.push_back({ root, true, std::nullopt });
            result.rootResults.push_back({ root, static_cast<qint64>(answers.value(title).size()),
                answers.value(title).empty() ? std::nullopt : std::optional<double>(answers.value(title).front().score) });
        }
        result.candidates = answers.value(title);
        co_return result;
    }

    // Lets the oldest held answer go.
    void releaseNext()
    {
        // Both kinds of search share this queue, so they are released in the order they began to
        // wait. The search sees its flag at its next poll, so the event loop has to run before the
        // answered count goes up.
        if (!waiting.isEmpty()) {
            *waiting.takeFirst() = true;
        }
    }

    QHash<QString, std::vector<cvl::StemCandidate>> answers;
    std::map<QString, cvl::discovery::rootsearch::StemSearchBackgroundResult> backgroundAnswers;
    bool holdAnswers = false;
    QList<bool*> waiting;
    QStringList calls;
    // Searches answered: the caller has its result as soon as this counts it.
    qsizetype answered = 0;
};

// The generation view model as the screen sees it, with every call recorded.
class FakeGenerationFlow final : public GenerateGenerationFlow {
public:
    bool isSubmittingGeneration() const override { return submitting; }
    bool isPlanWaitingForPartialStems() const override { return pendingPlan; }
    QStringList templateQuestionsAhead(const QString& alsPath) const override
    {
        return alsPath.isEmpty() ? QStringList() : questionsAhead;
    }
    std::optional<TemplateSetupGate::Ahead> templateCheckAhead(const QString& alsPath) const override
    {
        return alsPath.isEmpty() ? std::nullopt : checkAhead;
    }
    std::optional<PartialStemsConfirmationState> partialStemsConfirmation() const override { return confirmation; }
    bool isManualSetWaitingForPartialStems() const override { return pendingManual.has_value(); }
    std::optional<QString> transientAlertMessage() const override { return alert; }
    bool transientAlertOffersOutputFolder() const override { return alertOffersOutputFolder; }
    void setTransientAlertMessage(std::optional<QString> message) override
    {
        // A cleared message is logged as "alert:-", which keeps it apart from an empty text,
        // logged as "alert:".
        calls.append(u"alert:"_s + message.value_or(u"-"_s));
        // The message is stored before the signal goes out, because a listener reads it back, and
        // may clear it, while the signal is still being delivered. Nothing may touch the message
        // after the emit, or it would undo what the listener did.
        alert = std::move(message);
        Q_EMIT transientAlertMessageChanged();
    }
    std::optional<FileAccessPromptState> fileAccessPrompt() const override { return prompt; }
    void setFileAccessPrompt(std::optional<FileAccessPromptState> value) override { prompt = std::move(value); }

    std::optional<ManualSubmission> beginManualPartialStemsContinuation() override
    {
        calls.append(u"beginManualContinuation"_s);
        auto pending = std::move(pendingManual);
        // Moving out of an optional leaves it engaged with a moved-from value, so without this
        // reset a manual set would still count as waiting.
        pendingManual.reset();
        if (pending) {
            // From here until reset(), a dismissal is logged as "dismiss(kept)" and cancels
            // nothing. It is set only if a set was really pending, so an empty continuation leaves
            // later dismissals able to cancel.
            continuing = true;
            confirmation.reset();
        }
        return pending;
    }
    void continuePartialStemsGeneration() override { calls.append(u"continuePlan"_s); }
    void cancelPartialStemsGeneration() override
    {
        calls.append(u"cancelPartial"_s);
        pendingManual.reset();
        pendingPlan = false;
        confirmation.reset();
    }
    void dismissPartialStemsConfirmation() override
    {
        calls.append(continuing ? u"dismiss(kept)"_s : u"dismiss"_s);
        // Cancelling writes its own log entry, so dismissing an open question logs "dismiss" and
        // then "cancelPartial". After an explicit cancel all three values are already empty, and a
        // dismissal adds just "dismiss".
        if (!continuing && (pendingPlan || pendingManual || confirmation)) {
            cancelPartialStemsGeneration();
        }
    }
    void cancelMatchReviewIfPresented() override { calls.append(u"cancelMatchReview"_s); }

    QCoro::Task<GenerationPathAccess> preparePathAccess(bool includeStems, bool skipStemsPath) override
    {
        // Logged ahead of the hold, so startsReceived() counts a start that is still held here.
        calls.append(u"preparePathAccess:%1/%2"_s.arg(includeStems).arg(skipStemsPath));
        while (holdStart) {
            co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        }
        // Checked after the hold, so a test can watch a start in progress and then let it fail.
        // The stored exception is not used up: each later call throws it again until reset()
        // clears it.
        if (pathAccessError) {
            std::rethrow_exception(pathAccessError);
        }
        co_return GenerationPathAccess { u"/out"_s, std::nullopt, std::nullopt, {}, {} };
    }
    QCoro::Task<GenerationSandboxTokens> prepareSandboxTokens(GenerationPathAccess,
        std::shared_ptr<FolderAccessTokens> folderTokens, std::optional<std::vector<PCOSongOverride>> songs) override
    {
        calls.append(u"prepareSandboxTokens"_s);
        // Keeps a share of the folder access, so a test can inspect what the screen handed over
        // once the start is finished.
        lastFolderTokens = std::move(folderTokens);
        if (tokensError) {
            std::rethrow_exception(tokensError);
        }
        if (songs) {
            // Every song gets the token, with or without a stem override of its own. A request
            // without a song list passes through as nullopt and stays distinct from an empty list.
            for (auto& song : *songs) {
                song.stemOverrideSandboxToken = u"song-token"_s;
            }
        }
        co_return GenerationSandboxTokens { u"out-token"_s, std::nullopt, std::nullopt, songs };
    }
    TemplateRequestContext makeTemplateRequestContext() override
    {
        calls.append(u"template"_s);
        if (templateError) {
            std::rethrow_exception(templateError);
        }
        return TemplateRequestContext { u"default"_s, std::nullopt, std::nullopt, std::nullopt, std::nullopt };
    }
    std::optional<QString> customTemplateIDForSubmission() const override { return std::nullopt; }
    std::optional<QString> accessToken() const override { return token; }
    void presentSongAudioAccessPrompt(bool restoreAccess) override
    {
        calls.append(u"prompt:%1"_s.arg(restoreAccess));
        prompt = FileAccessPromptState { u"Choose Folder"_s, u"m"_s, u"Choose Folder or Drive"_s,
            u"Continue Without Stems"_s };
    }
    void releaseGenerationAccess() override { calls.append(u"release"_s); }

    QCoro::Task<> submitGeneration(EngineGenerationRequest request, QString planTitle) override
    {
        calls.append(u"submit:"_s + planTitle);
        submitted.push_back(std::move(request));
        co_return;
    }
    QCoro::Task<> submitManualGeneration(EngineManualGenerationRequest request, QString projectName) override
    {
        calls.append(u"submitManual:"_s + projectName);
        manualSubmitted.push_back(std::move(request));
        co_return;
    }
    QCoro::Task<> startManualGeneration(ManualGenerationStart start) override
    {
        calls.append(u"startManual:"_s + start.projectName);
        while (holdStart) {
            co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        }
        // Moved in only after the hold: while a hand-entered start is held, startsReceived()
        // already counts it but this list is still empty.
        manualStarts.push_back(std::move(start));
        co_return;
    }

    // How many starts have reached the view model: a plan's asks for folder access, a hand-entered
    // set's is handed over.
    [[nodiscard]] qint64 startsReceived() const
    {
        // A plan's start and a manual one each leave exactly one entry with these prefixes, so the
        // later steps of the same start, such as tokens, template and submit, are not counted
        // again.
        return std::count_if(calls.begin(), calls.end(), [](const QString& call) {
            return call.startsWith(u"preparePathAccess:"_s) || call.startsWith(u"startManual:"_s);
        });
    }

    void reset()
    {
        // Clears state and log without emitting a signal, so call it when no screen is listening.
        // The hold, the access token, the last folder tokens and the scripted template answers
        // keep their values; a test that changed them has to put them back itself.
        submitting = pendingPlan = continuing = false;
        confirmation.reset();
        pendingManual.reset();
        alert.reset();
        alertOffersOutputFolder = false;
        prompt.reset();
        pathAccessError = tokensError = templateError = nullptr;
        calls.clear();
        submitted.clear();
        manualSubmitted.clear();
        manualStarts.clear();
    }

    bool submitting = false;
    // Holds a start at its folder access (plan) or its hand-off (hand-entered set).
    bool holdStart = false;
    bool pendingPlan = false;
    bool continuing = false;
    std::optional<PartialStemsConfirmationState> confirmation;
    std::optional<ManualSubmission> pendingManual;
    std::optional<QString> alert;
    bool alertOffersOutputFolder = false;
    std::optional<FileAccessPromptState> prompt;
    std::optional<QString> token = u"bearer-123"_s;
    std::exception_ptr pathAccessError;
    std::exception_ptr tokensError;
    std::exception_ptr templateError;
    std::shared_ptr<FolderAccessTokens> lastFolderTokens;
    QStringList calls;
    std::vector<EngineGenerationRequest> submitted;
    std::vector<EngineManualGenerationRequest> manualSubmitted;
    std::vector<ManualGenerationStart> manualStarts;
    // The prompts `templateQuestionsAhead` answers.
    QStringList questionsAhead;
    // What `templateCheckAhead` answers.
    std::optional<TemplateSetupGate::Ahead> checkAhead;
};

inline EnginePlanSong planSong(const QString& title, const QString& key, std::optional<double> bpm = std::nullopt,
    std::optional<QString> timeSignature = std::nullopt)
{
    EnginePlanSong song;
    song.title = title;
    song.key = key;
    song.bpm = bpm;
    song.timeSignature = std::move(timeSignature);
    // The item id follows from the title, "item-Holy" for "Holy", so two songs with one title also
    // share an id. A test that needs them apart sets the id itself.
    song.pcoItemID = u"item-"_s + title;
    return song;
}

class GenerateFixture : public folders_test::FolderFixture {
protected:
    void SetUp() override
    {
        // The base comes first because the folder tree, bookmarks and dialogs used below are its
        // own. The registry follows, ahead of the managers that are built on it.
        FolderFixture::SetUp();
        m_registry = loadRegistry();
        m_app = std::make_unique<CorvaluneAppState>(8765, false,
            CorvaluneAppState::ArchitectureInfo { u"x86_64"_s, u"x86_64"_s, false }, false,
            CorvaluneAppStateEnvironment { &m_defaults, nullptr, nullptr, [] { return QDateTime::currentDateTimeUtc(); },
                m_root + u"/history.json"_s });
        m_output = std::make_unique<OutputPathManager>(FolderKey::outputFolder, std::nullopt, *m_registry, m_dialogs);
        m_stems = std::make_unique<StemsPathManager>(*m_registry, AnalyticsRecorder(m_analytics, m_defaults), m_dialogs);
        m_files = std::make_unique<FileAccessManager>(m_defaults, m_bookmarks, m_dialogs);
        m_additional = std::make_unique<AdditionalStemsLibrariesManager>(*m_registry, m_dialogs);
        m_templates = std::make_unique<TemplateBookmarkManager>(m_defaults, m_bookmarks, m_dialogs);
        m_finder = std::make_shared<FakeStemFinding>();
        settleFolderWork(m_registry.get());
    }

    void TearDown() override
    {
        // The screen goes first, as it holds plain pointers to everything reset below. Settling
        // right after it lets work it left in the event queue run out while the managers still
        // exist.
        m_view.reset();
        settle();
        m_templates.reset();
        m_additional.reset();
        m_files.reset();
        m_stems.reset();
        m_output.reset();
        m_app.reset();
        FolderFixture::TearDown();
    }

    GenerateViewEnvironment environment()
    {
        GenerateViewEnvironment env;
        env.appModel = m_app.get();
        env.outputPathManager = m_output.get();
        env.templateBookmarkManager = m_templates.get();
        env.stemsPathManager = m_stems.get();
        env.fileAccessManager = m_files.get();
        env.additionalLibrariesManager = m_additional.get();
        env.generationViewModel = &m_flow;
        env.fetchPlanSongs = [this](int port, QString serviceTypeID, QString planID)
            -> QCoro::Task<std::vector<EnginePlanSong>> {
            // Logged before the hold and the error, so a fetch that is held or fails is counted
            // too. Port 8765 with the default plan gives "8765 st-1|plan-9".
            fetches.append(u"%1 %2|%3"_s.arg(port).arg(serviceTypeID, planID));
            if (holdFetch) {
                while (holdFetch) {
                    co_await QCoro::sleepFor(std::chrono::milliseconds(1));
                }
            }
            if (fetchError) {
                std::rethrow_exception(fetchError);
            }
            // A copy: the task's return takes its value over.
            std::vector<EnginePlanSong> songs = fetchAnswer;
            co_return songs;
        };
        // Each call returns the same shared finder, so answers scripted through m_finder reach the
        // screen even after it has been built.
        env.makeStemFinder = [finder = m_finder] { return finder; };
        env.defaults = &m_defaults;
        env.bookmarks = &m_bookmarks;
        env.dialogs = &m_dialogs;
        // Asking the app state would read this machine's configuration and keyring, whose answer
        // (a keyring that cannot be reached) then stays with every later app state of the program.
        env.isPCOConfigured = [this] { return pcoConfigured; };
        return env;
    }

    GenerateView& planView(const QString& title = u"Sunday AM"_s, const QString& dates = u"March 2"_s)
    {
        // The new screen is built before the old one is destroyed, and then replaces it. A
        // reference from an earlier planView() or manualView() call dangles from that moment, so
        // finish with one screen before opening the next.
        m_view = GenerateView::initForServicePlan(environment(), u"st-1"_s, u"plan-9"_s, title, dates);
        return *m_view;
    }

    GenerateView& manualView()
    {
        m_view = GenerateView::initForManualSet(environment());
        return *m_view;
    }

    // The stems library set to a folder of the tree; its path.
    QString setStemsFolder(const QString& relative = u"Stems"_s)
    {
        const QString path = folder(relative);
        // The display state is not taken as following the registry by itself: the refresh is
        // started by hand and settled, so the path can be checked as soon as this returns.
        m_registry->setFolder(QUrl::fromLocalFile(path), std::nullopt, FolderKey::stemsFolder);
        m_stems->inner()->startDisplayRefresh();
        settleFolderWork(m_registry.get());
        return path;
    }

    QString setOutputFolder(const QString& relative = u"Out"_s)
    {
        const QString path = folder(relative);
        m_registry->setFolder(QUrl::fromLocalFile(path), std::nullopt, FolderKey::outputFolder);
        m_output->startDisplayRefresh();
        settleFolderWork(m_registry.get());
        return path;
    }

    void settle()
    {
        // One round is not enough, because handled events can start folder work and finished work
        // can queue new events. Five rounds is a fixed bound, not a wait for a condition; use
        // spinUntil where a test depends on a particular result.
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
            settleFolderWork();
        }
    }

    // Runs the plan-song load to its end.
    void load(GenerateView& view, bool force = false) { cvl::test::runTask(view.plan()->loadPlanSongs(force)); }

    void setDraft(std::vector<ManualSong> songs, const QString& name = u"Sunday Set"_s)
    {
        m_app->setManualSetDraft(ManualSetlist { name, std::move(songs) });
    }

    static ManualSong manualSong(const QString& title, SongStemDecision decision = SongStemDecision::needsReview())
    {
        ManualSong song = GenerateManualSet::defaultManualSong();
        song.title = title;
        song.stemDecision = decision;
        // A decision that names a folder also fills the override, so the two agree. Decisions
        // without a folder leave the default song's override as it is.
        if (const auto folder = decision.folderPath()) {
            song.stemOverride = folder;
        }
        return song;
    }

    void startAndWait(GenerateView& view)
    {
        // The count is taken before the start, since a start that is refused at once could finish
        // inside startGeneration() and would otherwise be missed. A failed ASSERT leaves only this
        // helper, so the calling test carries on.
        const qint64 before = view.finishedStartCount();
        view.startGeneration();
        ASSERT_TRUE(cvl::test::spinUntil([&] { return view.finishedStartCount() > before; }));
        settle();
    }

    cvl::UserDefaults m_defaults { QString() };
    cvl::RecordingAnalyticsClient m_analytics;
    std::unique_ptr<folders_test::Registry> m_registry;
    std::unique_ptr<CorvaluneAppState> m_app;
    std::unique_ptr<OutputPathManager> m_output;
    std::unique_ptr<StemsPathManager> m_stems;
    std::unique_ptr<FileAccessManager> m_files;
    std::unique_ptr<AdditionalStemsLibrariesManager> m_additional;
    std::unique_ptr<TemplateBookmarkManager> m_templates;
    std::shared_ptr<FakeStemFinding> m_finder;
    FakeGenerationFlow m_flow;
    // Declared last and so destroyed first, before the flow, the managers and the app state it
    // points to, even if TearDown() did not get that far.
    std::unique_ptr<GenerateView> m_view;

    QStringList fetches;
    std::vector<EnginePlanSong> fetchAnswer;
    std::exception_ptr fetchError;
    bool holdFetch = false;
    bool pcoConfigured = true;
};

} // namespace generate_test
