/*
 * Works out where the stems will go in a custom template whose check has passed, and words the
 * result as rows and a summary. refresh() posts update(), which takes the check's result from the
 * flow and the stem folders from the caller, has the folders listed on a thread pool and stores
 * the outcome in m_preview. The getters read m_preview alone and give empty values while there is
 * none. Rounds may overlap while a listing is awaited; m_round lets only the newest one store its
 * result.
 */
#include "ui/generate/GenerateTemplatePlacement.h"

#include "ui/generate/GenerateGenerationFlow.h"

#include "media/SongFolderAudio.h"
#include "services/L10n.h"
#include "support/async/PostTask.h"
#include "templates/TemplateBookmarkManager.h"

#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace {

// Gives one entry per folder, in the same order. A folder in which no audio is found keeps its
// place as an empty list, so files[1] still belongs to folders[1].
std::vector<QStringList> listFolders(const QStringList& folders)
{
    std::vector<QStringList> files;
    for (const QString& folder : folders) {
        QStringList song;
        for (const QString& path : cvl::media::audioFilesInSongFolder(folder)) {
            song.append(path);
        }
        files.push_back(std::move(song));
    }
    return files;
}

QCoro::Task<std::vector<QStringList>> listOnPool(QStringList folders)
{
    QFuture<std::vector<QStringList>> listing = QtConcurrent::run(&listFolders, folders);
    std::vector<QStringList> files = co_await listing;
    co_return files;
}

} // namespace

GenerateTemplatePlacement::GenerateTemplatePlacement(
    TemplateBookmarkManager& templates, GenerateGenerationFlow& flow, StemFolders stemFolders, QObject* parent)
    : QObject(parent)
    , m_templates(templates)
    , m_flow(flow)
    , m_stemFolders(std::move(stemFolders))
    , m_lister(listOnPool)
{
    connect(&m_templates, &TemplateBookmarkManager::selectionChanged, this, &GenerateTemplatePlacement::refresh);
}

bool GenerateTemplatePlacement::shown() const
{
    return m_preview.has_value();
}

QVariantList GenerateTemplatePlacement::templateTracks() const
{
    QVariantList rows;
    if (m_preview) {
        for (const TemplatePlacementPreview::TemplateTrack& track : m_preview->templateTracks) {
            rows.append(QVariantMap { { u"track"_s, track.name }, { u"stems"_s, track.stems.join(u", "_s) },
                { u"asked"_s, track.question.has_value() } });
        }
    }
    return rows;
}

QVariantList GenerateTemplatePlacement::addedTracks() const
{
    QVariantList rows;
    if (m_preview) {
        for (const TemplatePlacementPreview::AddedTrack& track : m_preview->addedTracks) {
            rows.append(QVariantMap { { u"track"_s, track.name }, { u"stems"_s, track.stems.join(u", "_s) },
                { u"why"_s,
                    L10n::string(track.why == CTAddedTrack::Why::noTrackOfRole ? u"generate.placement.added_why.no_track"_s
                                                                               : u"generate.placement.added_why.taken"_s) } });
        }
    }
    return rows;
}

QString GenerateTemplatePlacement::summary() const
{
    if (!m_preview) {
        return QString();
    }
    // Tracks that take no stems are in the list too and must not count: stem lists of 2, 0 and 1
    // entries give 2.
    const auto filled = std::count_if(m_preview->templateTracks.begin(), m_preview->templateTracks.end(),
        [](const TemplatePlacementPreview::TemplateTrack& track) { return !track.stems.isEmpty(); });
    const QString taken = L10n::plural(u"generate.placement.summary_filled"_s, static_cast<qint64>(filled));
    if (m_preview->addedTracks.empty()) {
        return L10n::format(u"generate.placement.summary_none_added"_s, taken);
    }
    return L10n::format(u"generate.placement.summary_added"_s, taken,
        L10n::plural(u"generate.placement.summary_added_count"_s, static_cast<qint64>(m_preview->addedTracks.size())));
}

void GenerateTemplatePlacement::refresh()
{
    // The task may run after the object is gone, so it goes through the guarded pointer and does
    // not capture this.
    QPointer<GenerateTemplatePlacement> self(this);
    cvl::postTask(this, [self]() -> QCoro::Task<> {
        if (self) {
            co_await self->update();
        }
    });
}

QCoro::Task<> GenerateTemplatePlacement::update()
{
    // Counted before the early exits, so that a round that only hides the preview also outdates a
    // listing still awaited. Round 1 waits on the pool, the stems are switched off and round 2
    // clears the preview; when round 1 resumes, 1 differs from 2 and it stops.
    const int round = ++m_round;
    const TemplateSelectionState& selection = m_templates.selection();
    std::optional<TemplateSetupGate::Ahead> ahead;
    if (selection.isCustom() && selection.validationState == TemplateValidationState::pass
        && selection.templateALSPath) {
        ahead = m_flow.templateCheckAhead(*selection.templateALSPath);
    }
    // The folders are asked for only when there is a check result to place stems by; an empty list
    // hides the preview just as a missing result does.
    const QStringList folders = ahead ? m_stemFolders() : QStringList();
    if (!ahead || folders.isEmpty()) {
        if (m_preview) {
            m_preview.reset();
            Q_EMIT changed();
        }
        co_return;
    }
    if (m_listedFolders != folders) {
        QPointer<GenerateTemplatePlacement> self(this);
        std::vector<QStringList> files = co_await m_lister(folders);
        // A later round, or the screen gone, leaves this one's listing unused.
        if (!self || round != m_round) {
            co_return;
        }
        // Stored together, and only by the newest round, so the kept files match the folders they
        // are looked up by.
        m_listedFolders = folders;
        m_listedFiles = std::move(files);
    }
    std::optional<TemplatePlacementPreview> preview
        = previewTemplatePlacement(ahead->preflight, ahead->answers, m_listedFiles, m_language ? m_language() : QString());
    if (preview != m_preview) {
        m_preview = std::move(preview);
        Q_EMIT changed();
    }
}
