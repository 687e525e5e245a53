// The panels' rows and badges from the session's statuses, their operations on the workspace, the
// Output panel's mirror of the output folder and the Live version, the Preflight Summary's groups
// and the arrangement preview sheet.

#include "WorkspaceTestSupport.h"
#include "../common/LookAcrossSizes.h"
#include "../common/UiTestSupport.h"

#include "model/SetBuilderSessionEdits.h"
#include "model/SetBuilderSetEdits.h"
#include "services/CorvaluneFolderRegistry.h"
#include "services/OutputPathManager.h"
#include "state/CorvaluneAppState.h"
#include "ui/setbuilder/SetBuilderPanels.h"
#include "testing/ui/QmlHarness.h"

#include <QDateTime>

using namespace Qt::StringLiterals;
using namespace cvl::test::setbuilder;
using namespace cvl::ui::setbuilder;
using R = SetBuilderReadinessStatus;

namespace {

// A missing key or a value that is no list gives an empty list, so a row that isn't there fails a
// comparison instead of crashing the test.
QVariantList list(const QVariantMap& map, const QString& key)
{
    return map.value(key).toList();
}

// An index past the end gives an empty map, whose values all read as empty.
QVariantMap at(const QVariantMap& map, const QString& key, int index)
{
    return list(map, key).value(index).toMap();
}

// Values are compared as text, so numbers come out as "2" and booleans as "true" or "false". A row
// without the key gives an empty string and still keeps its place.
QStringList column(const QVariantList& rows, const QString& key)
{
    QStringList values;
    for (const QVariant& row : rows) {
        values.append(row.toMap().value(key).toString());
    }
    return values;
}

// Built once from the model's own list, so a status added there joins the loops below without a
// change here.
const std::vector<R>& everyStatus()
{
    static const std::vector<R> all(allSetBuilderReadinessStatuses().begin(), allSetBuilderReadinessStatuses().end());
    return all;
}

// The count includes empty names, which lets a test tell the number of detected tracks from the
// number of names shown.
AttachedALSRoleSummary roleWith(const QStringList& names)
{
    AttachedALSRoleSummary summary;
    summary.count = names.size();
    for (const QString& name : names) {
        AttachedALSTrackReference track;
        track.name = name;
        summary.tracks.push_back(track);
    }
    return summary;
}

// Two routes with the same name and pair can still differ by the label, which is left unset by
// default.
SetBuilderPlaybackRoute route(const QString& name, const QString& pair, std::optional<QString> label = std::nullopt)
{
    return SetBuilderPlaybackRoute { name, pair, std::move(label) };
}

// A session whose every status is `status`, without songs.
SetBuilderSession sessionAllAt(R status)
{
    // Without songs, the statuses found in the session are the ones set below and none comes from
    // a song.
    SetBuilderSession session = sessionWithSongs(0);
    session.exportReadiness.status = status;
    session.stemsState.status = status;
    session.templateLayoutState.status = status;
    session.generationOptionsState.status = status;
    session.trackGroupsState.status = status;
    session.extraSpaceState.status = status;
    session.playbackRoutingState.status = status;
    session.outputSettings.status = status;
    return session;
}

} // namespace

// ---- Song Source ----------------------------------------------------------------------------------

TEST(SongSourcePanel, SummaryLineJoinsWhatIsKnown)
{
    using T = SetBuilderSongSourceType;
    DetectedSongSource recommendsSession;
    recommendsSession.recommendedSourceType = T::songSession;
    DetectedSongSource recommendsStems;
    recommendsStems.recommendedSourceType = T::stems;
    SetBuilderSongSessionMediaReferences media;
    media.status = R::needsReview;

    struct Case {
        const char* name;
        SetBuilderSongSourceSummary summary;
        QString line;
    };
    // Takes the five inputs in a fixed order, so that a case can leave out what is unknown with
    // empty braces.
    const auto summary = [](T type, std::optional<SetBuilderStemDecision> decision, std::optional<QString> path,
                             std::optional<SetBuilderSongSessionMediaReferences> references,
                             std::optional<DetectedSongSource> detection) {
        SetBuilderSongSourceSummary value;
        value.sourceType = type;
        value.stemDecision = decision;
        value.attachedSongSessionPath = std::move(path);
        value.songSessionMediaReferences = std::move(references);
        value.sourceDetection = std::move(detection);
        return value;
    };
    // Known parts are joined with " - " in the order stems or session, media, detector. A path is
    // cut to its file name, so "/Music/Sets/Opening/Opening.als" reads "Opening.als". With no part
    // at all the line falls back to the sentence for the source type, except that stems say they
    // are mirrored from Generate.
    const Case cases[] = {
        { "stems not mirrored", summary(T::stems, {}, {}, {}, {}), u"Stems: mirrored from Generate"_s },
        { "structure only, nothing known", summary(T::structureOnly, {}, {}, {}, {}),
            u"Build the set structure without attaching song audio."_s },
        { "song session with media and detector",
            summary(T::songSession, {}, u"/Music/Sets/Opening/Opening.als"_s, media, recommendsSession),
            u"Song Session: Opening.als - Media: Needs Review - Detector: Use song session"_s },
        { "matched stems with detector", summary(T::stems, SetBuilderStemDecision::matched, {}, {}, recommendsStems),
            u"Stems: Matched - Detector: Generate using stems"_s },
        { "empty session path is no part", summary(T::songSession, {}, u""_s, {}, {}),
            u"Use an Ableton session. Corvalune uses the session's arrangement, track layout, and referenced media."_s },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(songSourceSummaryLine(c.summary), c.line) << c.name;
    }
}

TEST(SongSourcePanel, TilesCountTypesAndNameTheLibrary)
{
    // With no songs the tiles are still there: four zero counts and the library's placeholder.
    const QVariantMap empty = songSourcePanel(sessionWithSongs(0));
    EXPECT_EQ(column(list(empty, u"tiles"_s), u"value"_s),
        (QStringList { u"0"_s, u"0"_s, u"0"_s, u"0"_s, u"Not Selected"_s }));
    EXPECT_TRUE(list(empty, u"rows"_s).isEmpty());

    SetBuilderSession session = sessionWithSongs(4);
    // The trailing slash is deliberate input: the tile must still name the last folder, "Stems",
    // and not an empty part after the slash.
    session.stemsState.primaryLibraryPath = u"/Volumes/Audio/Stems/"_s;
    session.songs[0].selectedSourceType = SetBuilderSongSourceType::songSession;
    session.songs[1].selectedSourceType = SetBuilderSongSourceType::both;
    session.songs[2].selectedSourceType = SetBuilderSongSourceType::songSession;
    session.songs[3].selectedSourceType = SetBuilderSongSourceType::structureOnly;
    const QVariantMap panel = songSourcePanel(session);
    // The counts run in the order stems, song session, both, structure only. Two songs use a
    // session, one both and one structure only, giving 0, 2, 1, 1. A song with both is not counted
    // again under stems or session.
    EXPECT_EQ(column(list(panel, u"tiles"_s), u"value"_s),
        (QStringList { u"0"_s, u"2"_s, u"1"_s, u"1"_s, u"Stems"_s }));
    const QVariantList rows = list(panel, u"rows"_s);
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(column(rows, u"pillText"_s),
        (QStringList { u"Use song session"_s, u"Use both"_s, u"Use song session"_s, u"No audio / structure only"_s }));
    // A session type without an attached session is blocked, whatever else the song has.
    EXPECT_EQ(rows[0].toMap().value(u"status"_s), u"blocked"_s);
    EXPECT_EQ(rows[0].toMap().value(u"text"_s), u"Blocked"_s);
}

// ---- Template / Set Layout and Generation Options ------------------------------------------------------

TEST_F(WorkspaceTest, TemplateLayoutTilesFollowTheChoice)
{
    SetBuilderSession session = sessionWithSongs(1);
    // The folder is set while the layout is still the default, to show that the choice, not the
    // stored path, decides whether the project folder line appears.
    session.templateLayoutState.templateProjectDir = u"/home/worship/Templates/Sunday"_s;
    auto workspace = make(session);
    QVariantMap panel = workspace->templateLayout()->content();
    EXPECT_EQ(column(list(panel, u"tiles"_s), u"value"_s),
        (QStringList { u"Default Layout"_s, u"Corvalune standard layout"_s, u"Ready"_s }));
    EXPECT_EQ(at(panel, u"tiles"_s, 0).value(u"detail"_s), u"Use Corvalune's standard generated Ableton layout."_s);
    EXPECT_EQ(at(panel, u"tiles"_s, 1).value(u"detail"_s), u""_s);
    // Empty although a folder is stored, because the default layout is chosen.
    EXPECT_EQ(panel.value(u"projectFolderLine"_s), u""_s);

    // Custom without a template: needs review, its note once however often the user switches.
    for (int i = 0; i < 3; ++i) {
        workspace->templateLayout()->choose(u"custom_template"_s);
    }
    // The content is a snapshot taken when asked for, so it has to be fetched again after an edit.
    panel = workspace->templateLayout()->content();
    EXPECT_EQ(column(list(panel, u"tiles"_s), u"value"_s),
        (QStringList { u"Custom Template"_s, u"No Custom Template selected"_s, u"Needs Review"_s }));
    EXPECT_EQ(panel.value(u"notes"_s).toStringList(),
        QStringList { u"Choose and verify a Custom Template in Generate before this layout can be used."_s });
    // The stored folder survived the switch to the custom template and now appears. The default
    // layout was never chosen again in between.
    EXPECT_EQ(panel.value(u"projectFolderLine"_s), u"Project folder: /home/worship/Templates/Sunday"_s);
    // The export readiness also holds its reason once after three identical choices.
    EXPECT_EQ(workspace->session().exportReadiness.reasons,
        QStringList { u"Template / Set Layout changes are local preview state unless they already exist in Generate."_s });

    // The default layout forgets the mirrored template.
    session.templateLayoutState = SetBuilderTemplateLayoutState {};
    // This time the session starts on a custom template with a name, a path and a validation
    // summary, so there is something to forget.
    session.templateLayoutState.choice = SetBuilderTemplateLayoutChoice::customTemplate;
    session.templateLayoutState.templateName = u"Sunday Band"_s;
    session.templateLayoutState.templateALSPath = u"/t/Sunday Band.als"_s;
    session.templateLayoutState.validationSummary = u"All tracks found"_s;
    auto mirrored = make(session);
    EXPECT_EQ(at(mirrored->templateLayout()->content(), u"tiles"_s, 1).value(u"value"_s), u"Sunday Band"_s);
    // The validation summary is the detail of the status tile; the name goes in the tile before
    // it.
    EXPECT_EQ(at(mirrored->templateLayout()->content(), u"tiles"_s, 2).value(u"detail"_s), u"All tracks found"_s);
    // Going to the default and back is the point: the first call must clear the template, and the
    // second must not find it again.
    mirrored->templateLayout()->choose(u"default_layout"_s);
    mirrored->templateLayout()->choose(u"custom_template"_s);
    EXPECT_EQ(at(mirrored->templateLayout()->content(), u"tiles"_s, 1).value(u"value"_s), u"No Custom Template selected"_s);
}

// The custom template's project folder wrapped anywhere, cutting a folder's name in two: it wraps
// between words and after a folder separator, at each size and in both languages.
TEST_F(WorkspaceTest, TheTemplatesProjectFolderWrapsBetweenNames)
{
    // Both interface languages are tried, since the words before the path differ in length and so
    // move the places where the line breaks.
    for (const QString& language : { u"en"_s, u"es"_s }) {
        // Declared before the workspace and the view, so the language is in force when their texts
        // are made and stays so until they are gone.
        const cvl::test::ui::InterfaceLanguage shown(language);
        SetBuilderSession session = sessionWithSongs(1);
        session.templateLayoutState.choice = SetBuilderTemplateLayoutChoice::customTemplate;
        session.templateLayoutState.templateName = u"Sunday Band"_s;
        // The folder names are long and have no spaces, so within the path the separators are the
        // only places where a break leaves the names whole.
        session.templateLayoutState.templateProjectDir
            = u"/home/worship/PlantillasDeAbleton/ServicioDominicalConBandaCompleta/SundayBandProject2026"_s;
        auto workspace = make(session);
        // Two narrow windows that force a wrap, and a wide one where the line may fit on a single
        // row.
        for (const QSize size : { QSize(480, 640), QSize(520, 700), QSize(1100, 900) }) {
            SCOPED_TRACE(QStringLiteral("%1 %2").arg(language).arg(size.width()).toStdString());
            cvl::ui::testing::QmlHarness harness;
            // As the workspace's side panel holds it, inside the window's margins.
            ASSERT_TRUE(harness.loadData("import QtQuick\nimport Corvalune.SetBuilder\n"
                                         "Item { property SetBuilderWorkspace ws\n"
                                         "TemplateLayoutPanel { x: 24; width: parent.width - 48; card: parent.ws.templateLayout } }",
                { { u"ws"_s, QVariant::fromValue<QObject*>(workspace.get()) } }, size))
                << cvl::test::ui::joined(harness.warnings()).toStdString();
            (void)harness.grab();
            // Looked up after the grab, which renders the panel, so that the text has been laid
            // out at its final width.
            QQuickItem* line = cvl::test::ui::findItem(harness.rootObject(), u"templateProjectFolder"_s);
            ASSERT_NE(line, nullptr);
            ASSERT_TRUE(line->property("text").toString().contains(u"/home/worship/"_s));
            if (size.width() < 1000) {
                // Guards the next check against passing for nothing: on a line that never wrapped,
                // no name could be cut in two.
                EXPECT_GT(line->property("lineCount").toInt(), 1) << "the line is long enough to wrap";
            }
            // Returns the names that were cut, so a failure prints which ones.
            const QStringList broken = cvl::test::ui::namesBrokenByLines(line);
            EXPECT_TRUE(broken.isEmpty()) << broken.join(u'\n').toStdString();
        }
    }
}

TEST_F(WorkspaceTest, GenerationOptionsMenusAndChoices)
{
    SetBuilderSession session = sessionWithSongs(1);
    // "fr" and "loud" are not among the menu entries, while their labels are still shown as
    // stored.
    session.generationOptionsState.guideLanguage = u"fr"_s;
    session.generationOptionsState.guideLanguageLabel = u"Français"_s;
    session.generationOptionsState.markerMode = u"loud"_s;
    session.generationOptionsState.markerModeLabel = u"Loud"_s;
    session.generationOptionsState.status = R::needsReview;
    // The status and this warning are markers: the choices below must leave them both alone.
    session.generationOptionsState.warnings = { u"kept"_s };
    auto workspace = make(session);
    QVariantMap panel = workspace->generationOptions()->content();
    // Unknown stored values check the first entry; the tiles still show what is stored.
    EXPECT_EQ(at(panel, u"languageItems"_s, 0).value(u"checked"_s), true);
    EXPECT_EQ(at(panel, u"markerItems"_s, 0).value(u"checked"_s), true);
    EXPECT_EQ(panel.value(u"languageButtonText"_s), u"Guide Language: Français"_s);
    EXPECT_EQ(panel.value(u"markerTooltip"_s),
        u"Marker / Locator Mode stays in Set Builder preview and is omitted from Generate."_s);
    // The tiles show the stored labels, so they can differ from the entry that the menu checks.
    EXPECT_EQ(column(list(panel, u"tiles"_s), u"value"_s), (QStringList { u"Français"_s, u"Loud"_s }));

    // The choices are made by code, and the labels must follow: "es" stores "Español" and
    // "sections" stores "AbleSet Sections".
    workspace->generationOptions()->chooseGuideLanguage(u"es"_s);
    workspace->generationOptions()->chooseMarkerMode(u"sections"_s);
    const SetBuilderGenerationOptionsState& options = workspace->session().generationOptionsState;
    EXPECT_EQ(options.guideLanguage, u"es"_s);
    EXPECT_EQ(options.guideLanguageLabel, u"Español"_s);
    EXPECT_EQ(options.markerModeLabel, u"AbleSet Sections"_s);
    // Choosing an option rewrites the export readiness, but not the options' own status or
    // warnings.
    EXPECT_EQ(options.status, R::needsReview);
    EXPECT_EQ(options.warnings, QStringList { u"kept"_s });
    panel = workspace->generationOptions()->content();
    // The booleans arrive as text through column(). Spanish is the second of three entries, and
    // the fallback check on the first is gone.
    EXPECT_EQ(column(list(panel, u"languageItems"_s), u"checked"_s),
        (QStringList { u"false"_s, u"true"_s, u"false"_s }));
    EXPECT_EQ(at(panel, u"tiles"_s, 1).value(u"detail"_s),
        u"Song cues and a Sections MIDI track with a clip per section (Live 11 or later)"_s);

    // The language that is already current still rewrites the export readiness.
    SetBuilderSession reset = workspace->session();
    // Cleared so that the next choice has to write it again. An early return for an unchanged
    // language would leave it empty and fail the checks below.
    reset.exportReadiness = {};
    auto again = make(reset);
    again->generationOptions()->chooseGuideLanguage(u"es"_s);
    EXPECT_EQ(again->session().exportReadiness.status, R::supportPreview);
    EXPECT_EQ(again->session().exportReadiness.reasons,
        QStringList { u"Guide Language is support-preview state and is omitted from generation."_s });
}

// ---- Track Groups ----------------------------------------------------------------------------------------

TEST_F(WorkspaceTest, TrackGroupRowsCountNamesAndLockByStatus)
{
    SetBuilderSession session = sessionWithSongs(1);
    // No roles have been detected yet, so the rows stay hidden.
    EXPECT_FALSE(trackGroupsPanel(session).value(u"showRows"_s).toBool());

    // Seven tracks, one of them nameless, exercise both the count and the limit on names.
    session.trackGroupsState.roleSummaries = { { u"Vocals"_s,
        roleWith({ u"Lead"_s, u""_s, u"Alto"_s, u"Tenor"_s, u"Bass Vox"_s, u"Choir"_s, u"Kids"_s }) } };
    session.trackGroupsState.status = R::previewOnly;
    // An assignment that is not among the offered ones, to see how the row reports it.
    session.trackGroupsState.assignments.back().assignment = u"Somewhere"_s;
    // A group that lists the same role twice shows that the counts are added per listed role,
    // without removing repeats.
    session.trackGroupsState.assignments.push_back({ u"Twice"_s, { u"Vocals"_s, u"Vocals"_s }, u"Cue Group"_s, R::ready });
    const QVariantMap panel = trackGroupsPanel(session);
    EXPECT_TRUE(panel.value(u"showRows"_s).toBool());
    const QVariantList rows = list(panel, u"rows"_s);
    // The nine groups the session starts with, and the one added above.
    ASSERT_EQ(rows.size(), 10);
    const QVariantMap vocals = rows[6].toMap();
    // The nameless track counts here but is skipped among the names, which stop after four:
    // "Choir" and "Kids" are left out.
    EXPECT_EQ(vocals.value(u"countText"_s), u"7 detected"_s);
    EXPECT_EQ(vocals.value(u"names"_s), u"Lead, Alto, Tenor, Bass Vox"_s);
    EXPECT_EQ(rows[0].toMap().value(u"countText"_s), u"0 detected"_s);
    EXPECT_EQ(rows[0].toMap().value(u"names"_s), u"No tracks detected"_s);
    // The unknown assignment gets index -1, so no entry of the menu is marked as the current one.
    EXPECT_EQ(rows[8].toMap().value(u"assignmentIndex"_s), -1);
    // Vocals has 7 tracks and is listed twice, so 7 + 7 = 14.
    EXPECT_EQ(rows[9].toMap().value(u"count"_s), 14);

    for (const R status : everyStatus()) {
        session.trackGroupsState.status = status;
        // Only these three statuses allow edits. The rule is written out here rather than taken
        // from the model, so a change to it there fails the test.
        const bool editable = status == R::ready || status == R::previewOnly || status == R::safeCandidate;
        EXPECT_EQ(trackGroupsPanel(session).value(u"editable"_s).toBool(), editable) << rawValue(status).toStdString();
        auto workspace = make(session);
        // Called even when the panel is locked: the operation itself has to refuse the edit,
        // whatever the look lets the user press.
        workspace->trackGroups()->setAssignment(u"Bass"_s, u"Cue Group"_s);
        const QStringList assignments = column(list(workspace->trackGroups()->content(), u"rows"_s), u"assignment"_s);
        EXPECT_EQ(assignments[2], editable ? u"Cue Group"_s : u"Keep Grouped"_s) << rawValue(status).toStdString();
        // The group after Bass keeps its assignment in both cases, so the edit reached only the
        // row it named.
        EXPECT_EQ(assignments[3], u"Keep Grouped"_s);
    }
}

// ---- Extra Space ---------------------------------------------------------------------------------------------

TEST(ExtraSpacePanel, BarChoicesParseOnlyWholeNumbers)
{
    // The whole text has to be a number. A space on either side or a trailing letter gives no
    // value at all, not a partly read 4.
    const std::pair<QString, std::optional<double>> cases[] = { { u"4"_s, 4.0 }, { u"2.5"_s, 2.5 },
        { u"Custom"_s, std::nullopt }, { u""_s, std::nullopt }, { u" 4"_s, std::nullopt }, { u"4 "_s, std::nullopt },
        { u"4x"_s, std::nullopt } };
    for (const auto& [text, value] : cases) {
        EXPECT_EQ(parseBarChoice(text), value) << text.toStdString();
    }
    // The number is written without needless decimals, so 1.0 becomes "1", and the word after it
    // is fixed. Without a number the second argument is used as it stands.
    EXPECT_EQ(barsText(1.0, u"Custom"_s), u"1 bars"_s);
    EXPECT_EQ(barsText(2.5, u"Custom"_s), u"2.5 bars"_s);
    EXPECT_EQ(barsText(std::nullopt, u"Custom"_s), u"Custom"_s);
}

TEST_F(WorkspaceTest, ExtraSpaceRowsAreAddedAndRemoved)
{
    SetBuilderSession session = sessionWithSongs(1);
    auto workspace = make(session);
    EXPECT_EQ(workspace->extraSpace()->selectedKind(), u"Transition"_s);
    EXPECT_EQ(workspace->extraSpace()->selectedBars(), u"4"_s);
    // Two rows with the same kind and bars, which makes their ids the only way to tell them apart
    // when one is removed.
    workspace->extraSpace()->addRow();
    workspace->extraSpace()->addRow();
    // A new selection counts only for rows added afterwards; the two rows already there keep
    // "Transition" and 4 bars.
    workspace->extraSpace()->setSelectedKind(u"Talk Break"_s);
    workspace->extraSpace()->setSelectedBars(u"Custom"_s);
    workspace->extraSpace()->addRow();

    const SetBuilderExtraSpaceState& state = workspace->session().extraSpaceState;
    ASSERT_EQ(state.spaces.size(), 3U);
    EXPECT_NE(state.spaces[0].id, state.spaces[1].id);
    EXPECT_EQ(state.status, R::previewOnly);
    for (const SetBuilderExtraSpace& space : state.spaces) {
        // A new row is not tied to a song.
        EXPECT_FALSE(space.afterSongID.has_value());
    }
    // Kept for the removals below. They run on a second workspace made from this session, so the
    // ids still match.
    QVariantList rows = list(workspace->extraSpace()->content(), u"rows"_s);
    EXPECT_EQ(column(rows, u"kind"_s), (QStringList { u"Transition"_s, u"Transition"_s, u"Talk Break"_s }));
    // The text "4" was parsed to a number and printed as "4 bars"; "Custom" parses to no number
    // and comes back as the fallback text.
    EXPECT_EQ(column(rows, u"barsText"_s), (QStringList { u"4 bars"_s, u"4 bars"_s, u"Custom"_s }));
    EXPECT_EQ(column(rows, u"text"_s), (QStringList { u"Preview Only"_s, u"Preview Only"_s, u"Preview Only"_s }));

    // Removing leaves the export readiness as it is, and the last removal brings "coming soon" back.
    SetBuilderSession marked = workspace->session();
    // A marker that none of the three removals may change; adding a row, by contrast, does rewrite
    // the export readiness.
    marked.exportReadiness = { R::blocked, { u"kept"_s } };
    auto removing = make(marked);
    removing->extraSpace()->removeRow(column(rows, u"id"_s)[0]);
    // Only the named row goes, and the other two keep their ids and their order.
    EXPECT_EQ(column(list(removing->extraSpace()->content(), u"rows"_s), u"id"_s),
        (QStringList { column(rows, u"id"_s)[1], column(rows, u"id"_s)[2] }));
    // Still preview only, since two rows are left.
    EXPECT_EQ(removing->session().extraSpaceState.status, R::previewOnly);
    removing->extraSpace()->removeRow(column(rows, u"id"_s)[1]);
    removing->extraSpace()->removeRow(column(rows, u"id"_s)[2]);
    EXPECT_EQ(removing->session().extraSpaceState.status, R::comingSoon);
    EXPECT_EQ(removing->session().exportReadiness, (SetBuilderExportReadiness { R::blocked, { u"kept"_s } }));
}

// ---- Playback Routing ------------------------------------------------------------------------------------------

TEST_F(WorkspaceTest, RoutingRowsMapOutputsWhileEditsAreAllowed)
{
    SetBuilderSession session = sessionWithSongs(1);
    QVariantMap panel = playbackRoutingPanel(session);
    // The offered outputs are there even without a single route: Master first, then the stereo
    // pairs.
    EXPECT_EQ(panel.value(u"outputNames"_s).toStringList().size(), 11);
    EXPECT_EQ(panel.value(u"outputNames"_s).toStringList().front(), u"Master"_s);
    EXPECT_EQ(panel.value(u"outputNames"_s).toStringList().back(), u"Stereo 31-32"_s);
    EXPECT_TRUE(list(panel, u"rows"_s).isEmpty());

    // The first two routes differ only in their label, so an edit must tell them apart by more
    // than name and pair. The third uses a pair that is not among the offered outputs.
    session.playbackRoutingState.routes = { route(u"Click"_s, u"5/6"_s), route(u"Click"_s, u"5/6"_s, u"Cue"_s),
        route(u"Pads"_s, u"13/14"_s) };
    for (const R status : everyStatus()) {
        session.playbackRoutingState.status = status;
        const bool editable = status == R::ready || status == R::previewOnly || status == R::safeCandidate;
        auto workspace = make(session);
        panel = workspace->playbackRouting()->content();
        const QVariantList rows = list(panel, u"rows"_s);
        ASSERT_EQ(rows.size(), 3);
        EXPECT_EQ(panel.value(u"editable"_s).toBool(), editable);
        // A label, where there is one, replaces the "Ext. Out" text with the pair.
        EXPECT_EQ(column(rows, u"line"_s),
            (QStringList { u"Ext. Out 5/6 -> local preview"_s, u"Cue -> local preview"_s,
                u"Ext. Out 13/14 -> local preview"_s }));
        // The pair "5/6" matches the offered "Stereo 5-6". "13/14" matches none, so it keeps its
        // slash in the shown name and gets index -1 below.
        EXPECT_EQ(column(rows, u"outputName"_s), (QStringList { u"Stereo 5-6"_s, u"Stereo 5-6"_s, u"Stereo 13/14"_s }));
        EXPECT_EQ(rows[2].toMap().value(u"outputIndex"_s), -1);
        // Before an edit the rows carry the status of the routing as a whole.
        EXPECT_EQ(column(rows, u"status"_s), QStringList(3, rawValue(status)));

        // As with the track groups, the call is made whatever the status is, to test the refusal
        // in the operation and not in the look.
        workspace->playbackRouting()->setOutput(rows[0].toMap().value(u"routeID"_s).toString(), u"Master"_s);
        const QVariantList after = list(workspace->playbackRouting()->content(), u"rows"_s);
        if (!editable) {
            // The whole session is compared, so a refused edit may not even touch the export
            // readiness.
            EXPECT_EQ(workspace->session(), session) << rawValue(status).toStdString();
            continue;
        }
        // Only the unlabelled Click route moves to Master; its labelled twin stays on its own
        // pair.
        EXPECT_EQ(column(after, u"outputName"_s), (QStringList { u"Master"_s, u"Stereo 5-6"_s, u"Stereo 13/14"_s }));
        // One edit turns the status of all three rows to preview only, while the routing's own
        // status, checked next, stays as it was.
        EXPECT_EQ(column(after, u"status"_s), QStringList(3, u"preview_only"_s));
        EXPECT_EQ(workspace->session().playbackRoutingState.status, status);
        EXPECT_EQ(workspace->session().exportReadiness.reasons,
            QStringList { u"Playback Routing mappings are preview-only and omitted from generation."_s });
    }
}

// ---- Output and Preflight --------------------------------------------------------------------------------------

TEST(OutputPanel, SettingsMirrorTheFolderAndTheVersion)
{
    // The same folder serves twice: on its own it counts as broad and needs review, while its
    // subfolder "Sets" is ready.
    const QString music = QDir::homePath() + u"/Music"_s;
    // `resolved` is the folder the user selected and `effective` the one in use. An effective
    // folder without a resolved one is the default folder, which is ready but carries a note.
    struct Case {
        std::optional<QString> resolved;
        std::optional<QString> effective;
        SetBuilderOutputFolderReadiness readiness;
        R status;
        QStringList notes;
    };
    const Case cases[] = {
        { {}, {}, SetBuilderOutputFolderReadiness::notSelected, R::needsReview,
            { u"Choose an output folder in Generate before generating."_s } },
        { {}, u"/srv/projects/Corvalune"_s, SetBuilderOutputFolderReadiness::ready, R::ready,
            { u"Using the debug default output folder until a folder is selected."_s } },
        { music, music, SetBuilderOutputFolderReadiness::needsReview, R::needsReview,
            { u"Output folder is broad; review it in Generate before exporting."_s } },
        { music + u"/Sets"_s, music + u"/Sets"_s, SetBuilderOutputFolderReadiness::ready, R::ready, {} },
        { u"/"_s, u"/"_s, SetBuilderOutputFolderReadiness::blocked, R::blocked,
            { u"Output folder is too broad and must be changed in Generate."_s } },
    };
    for (const Case& c : cases) {
        const SetBuilderOutputSettings settings = currentOutputSettings({ c.resolved, c.effective, AbletonVersion::v11 });
        EXPECT_EQ(settings.folderReadiness, c.readiness) << c.effective.value_or(u"none"_s).toStdString();
        EXPECT_EQ(settings.status, c.status) << c.effective.value_or(u"none"_s).toStdString();
        // The full list is compared, so the ready subfolder case also proves that no note is
        // added.
        EXPECT_EQ(settings.warnings, c.notes) << c.effective.value_or(u"none"_s).toStdString();
        // The name follows from the version alone and is the same whatever the folder's state.
        EXPECT_EQ(settings.abletonDisplayName, u"Live 11"_s);
    }

    SetBuilderSession session = sessionWithSongs(0);
    // Without any folder both the folder tile and its readiness read "Not Selected", while the
    // version is still shown.
    session.outputSettings = currentOutputSettings({ {}, {}, AbletonVersion::v12 });
    EXPECT_EQ(column(list(outputPanel(session), u"tiles"_s), u"value"_s),
        (QStringList { u"Not Selected"_s, u"Not Selected"_s, u"Live 12"_s }));
    session.outputSettings = currentOutputSettings({ {}, u"/srv/projects/Corvalune"_s, AbletonVersion::v12 });
    // The tile names only the last folder of the path, and the detail beside the readiness says
    // that it is the default.
    EXPECT_EQ(at(outputPanel(session), u"tiles"_s, 0).value(u"value"_s), u"Corvalune"_s);
    EXPECT_EQ(at(outputPanel(session), u"tiles"_s, 1).value(u"detail"_s), u"Default folder"_s);
    // Without a display name the session's own version stands, else 12.
    session.outputSettings.abletonDisplayName.reset();
    session.abletonVersion = u"10"_s;
    EXPECT_EQ(at(outputPanel(session), u"tiles"_s, 2).value(u"value"_s), u"Live 10"_s);
}

TEST_F(WorkspaceTest, OutputActionsWriteTheAppsSettingsAndResetTheMirror)
{
    auto registry = CorvaluneFolderRegistry::load(bookmarks, QUrl::fromLocalFile(dir.filePath(u"registry.json"_s)));
    OutputPathManager output(FolderKey::outputFolder, std::nullopt, *registry, dialogs);
    // Shares its settings store with the workspace, so that the version written through the panel
    // can be read back from the same place.
    CorvaluneAppState app(8765, false, std::nullopt, false,
        CorvaluneAppStateEnvironment { defaults.get(), nullptr, nullptr, [] { return QDateTime::currentDateTimeUtc(); },
            dir.filePath(u"history.json"_s) });
    SetBuilderSession session = sessionWithSongs(1);
    // Deliberately not the version chosen below, so that the check can tell the app's setting from
    // the session's own field.
    session.abletonVersion = u"12"_s;
    session.exportReadiness = { R::blocked, { u"earlier"_s } };
    // Takes bare pointers to the app state and the output manager, so it is declared after them
    // and destroyed before them.
    SetBuilderWorkspace workspace({ session, true, 8765, true, &app, &output }, *defaults, bookmarks, dialogs);

    workspace.output()->chooseVersion(u"11"_s);
    EXPECT_EQ(app.abletonVersion(), AbletonVersion::v11);
    EXPECT_EQ(defaults->stringValue(u"corvalune.abletonVersion"_s), u"11"_s);
    EXPECT_EQ(workspace.output()->versionChoice(), u"11"_s);
    // The choice goes to the app's settings and the mirrored output settings; the session's own
    // version field stays at 12.
    EXPECT_EQ(workspace.session().abletonVersion, u"12"_s);
    // The mirrored display name wins over the session's field, which still says 12.
    EXPECT_EQ(at(workspace.output()->content(), u"tiles"_s, 2).value(u"value"_s), u"Live 11"_s);
    const SetBuilderExportReadiness mirrored { R::supportPreview,
        { u"Output setup is mirrored from Generate and omitted from Set Builder preview output."_s } };
    // The earlier blocked state and its reason are replaced, not added to.
    EXPECT_EQ(workspace.session().exportReadiness, mirrored);
    // The preflight summary shows the export readiness reasons as its notes.
    EXPECT_EQ(workspace.preflight()->content().value(u"notes"_s).toStringList(), mirrored.reasons);

    // A cancelled pick still rebuilds the settings; a picked folder is mirrored.
    dialogs.cancelPanel();
    cvl::test::runTask(workspace.output()->runChooseFolder());
    // No folder has been selected yet, so the rebuilt settings ask for review.
    EXPECT_EQ(workspace.session().outputSettings.status, R::needsReview);
    const QString folder = folderWith(u"Projects"_s, {});
    dialogs.choose(folder);
    cvl::test::runTask(workspace.output()->runChooseFolder());
    EXPECT_EQ(workspace.session().outputSettings.outputPath, folder);
    EXPECT_EQ(workspace.session().outputSettings.status, R::ready);
    EXPECT_EQ(column(list(workspace.output()->content(), u"tiles"_s), u"value"_s),
        (QStringList { u"Projects"_s, u"Ready"_s, u"Live 11"_s }));
    // Two more folder actions leave the same single reason; it does not pile up.
    EXPECT_EQ(workspace.session().exportReadiness, mirrored);
}

TEST(Preflight, GroupsAndOverallStatusFromTheSessionsStatuses)
{
    struct Case {
        const char* name;
        std::vector<R> present;
        QStringList groups;
        R overall;
    };
    // Groups come in a fixed order: Ready, Needs Review, Preview Only, Blocked, and one without
    // statuses is left out. The overall status is the gravest present: blocked beats the rest,
    // preview only beats coming soon, and safe candidate beats ready.
    const Case cases[] = {
        { "ready and safe", { R::ready, R::safeCandidate }, { u"Ready:ready,safe_candidate"_s }, R::safeCandidate },
        { "preview kinds in table order", { R::comingSoon, R::previewOnly },
            { u"Preview Only:preview_only,coming_soon"_s }, R::previewOnly },
        { "blocked, warning and ready",
            { R::blocked, R::supportPreview, R::notReady, R::needsReview, R::ready, R::safeToExport },
            { u"Ready:ready,safe_to_export"_s, u"Needs Review:needs_review,not_ready"_s,
                u"Preview Only:support_preview"_s, u"Blocked:blocked"_s },
            R::blocked },
        { "only ready", { R::ready }, { u"Ready:ready"_s }, R::ready },
    };
    for (const Case& c : cases) {
        // Each status sits on a different state of the session.
        SetBuilderSession session = sessionAllAt(c.present.front());
        // Seven places, so a case may list up to seven statuses. The export readiness is not among
        // them and keeps the case's first status, as do the places a short case leaves over.
        R* slots[] = { &session.stemsState.status, &session.templateLayoutState.status,
            &session.generationOptionsState.status, &session.trackGroupsState.status,
            &session.extraSpaceState.status, &session.playbackRoutingState.status, &session.outputSettings.status };
        for (size_t i = 0; i < c.present.size(); ++i) {
            *slots[i] = c.present[i];
        }
        QStringList groups;
        // Each group is flattened to "Title:status,status", so that one comparison covers which
        // groups exist, their order and the order inside them. In the second case coming soon is
        // stored first and still listed after preview only.
        for (const PreflightStatusGroup& group : preflightStatusGroups(session)) {
            QStringList statuses;
            for (const R status : group.statuses) {
                statuses.append(rawValue(status));
            }
            groups.append(group.title + u':' + statuses.join(u','));
        }
        EXPECT_EQ(groups, c.groups) << c.name;
        const QVariantMap summary = preflightSummary(session);
        EXPECT_EQ(summary.value(u"overallStatus"_s), rawValue(c.overall)) << c.name;
    }
}

// ---- Arrangement preview sheet -----------------------------------------------------------------------------------

TEST(ArrangementPreviewSheet, HeaderStatusRowsAndWarnings)
{
    // Each call starts from an analysis with nothing but a path and applies one change, so a
    // result can be traced to that change.
    const auto sheet = [](const std::function<void(AttachedALSAnalysis&)>& change) {
        ArrangementBuilderPreview preview;
        preview.songTitle = u"Way Maker"_s;
        preview.analysis.sourcePath = u"/Songs/Way Maker/Way Maker.als"_s;
        change(preview.analysis);
        return arrangementPreviewSheet(preview);
    };
    struct Status {
        const char* name;
        std::function<void(AttachedALSAnalysis&)> change;
        QString text;
        QString colour;
    };
    // Being safe to arrange decides first, so a warning doesn't lower it from Ready. Without it,
    // one unsupported reason is enough for Needs Review, and an analysis with nothing in it is Not
    // Ready.
    const Status statuses[] = {
        { "safe with warnings", [](AttachedALSAnalysis& a) {
             a.safeToArrange = true;
             a.safetyWarnings = { u"w"_s };
         }, u"Ready"_s, u"ready"_s },
        { "only unsupported reasons", [](AttachedALSAnalysis& a) { a.unsupportedReasons = { u"u"_s }; },
            u"Needs Review"_s, u"needs_review"_s },
        { "nothing found", [](AttachedALSAnalysis&) {}, u"Not Ready"_s, u"not_ready"_s },
    };
    for (const Status& s : statuses) {
        const QVariantMap content = sheet(s.change);
        EXPECT_EQ(content.value(u"statusText"_s), s.text) << s.name;
        EXPECT_EQ(content.value(u"statusColour"_s), s.colour) << s.name;
    }

    // The section source is a value the sheet has no name for; the metrics below read "Unknown"
    // and never show the raw text.
    const QVariantMap empty = sheet([](AttachedALSAnalysis& a) { a.detectedSectionSource = u"beat_grid"_s; });
    EXPECT_EQ(empty.value(u"fileName"_s), u"Way Maker.als"_s);
    EXPECT_EQ(column(list(empty, u"metrics"_s), u"value"_s),
        (QStringList { u"Unknown"_s, u"0"_s, u"0"_s, u"0"_s, u"0"_s, u"0"_s, u"Unknown"_s }));
    EXPECT_TRUE(list(empty, u"sections"_s).isEmpty());
    EXPECT_TRUE(list(empty, u"routing"_s).isEmpty());
    const QVariantList groups = list(empty, u"trackGroups"_s);
    // The groups are listed even when nothing was detected, each free to say so itself.
    ASSERT_EQ(groups.size(), 11);
    EXPECT_EQ(groups[0].toMap().value(u"countText"_s), u"No tracks detected"_s);
    EXPECT_EQ(groups[0].toMap().value(u"names"_s), u"No tracks detected"_s);
    EXPECT_EQ(empty.value(u"extraSpaceKinds"_s).toStringList(), SetBuilderExtraSpace::kindOptions());

    // Eight warnings are given to reach the limit on how many are shown.
    const QVariantMap busy = sheet([](AttachedALSAnalysis& a) {
        for (int i = 0; i < 8; ++i) {
            a.safetyWarnings.append(u"tempo_change_%1"_s.arg(i));
        }
        a.unsupportedReasons = { u"a"_s, u"b"_s };
        // Starts at beat 0, and the next section starts at beat 30. Its length is the gap between
        // them: 30 / 4 = 7.5 bars.
        AttachedALSSection verse;
        verse.name = u"  Verse 1 "_s;
        verse.startBeat = 0;
        verse.source = u"marker_track"_s;
        verse.confidence = 0.875;
        // Has no name, source, confidence or following section, so each of the fallbacks is
        // needed.
        AttachedALSSection unnamed;
        unnamed.startBeat = 30;
        a.detectedSections = { verse, unnamed };
        a.detectedRoles = { { u"Drums"_s, roleWith({ u"Kick"_s, u"Snare"_s }) } };
    });
    // Six of the eight are kept, starting from the first, and underscores are shown as spaces.
    EXPECT_EQ(busy.value(u"warnings"_s).toStringList().size(), 6);
    EXPECT_EQ(busy.value(u"warnings"_s).toStringList().front(), u"tempo change 0"_s);
    EXPECT_EQ(busy.value(u"unsupported"_s).toStringList(), (QStringList { u"a"_s, u"b"_s }));
    const QVariantList sections = list(busy, u"sections"_s);
    ASSERT_EQ(sections.size(), 2);
    // The spaces around the stored name are trimmed.
    EXPECT_EQ(sections[0].toMap().value(u"name"_s), u"Verse 1"_s);
    // Source, length and confidence in that order; 0.875 is 87.5 percent and is rounded up to 88%.
    EXPECT_EQ(sections[0].toMap().value(u"detail"_s).toStringList(),
        (QStringList { u"Marker"_s, u"7.5 bars"_s, u"88%"_s }));
    // An unnamed section is named after its place in the list, counted from one.
    EXPECT_EQ(sections[1].toMap().value(u"name"_s), u"Marker 2"_s);
    // Source and length both read "Unknown", the length because no later section marks its end. A
    // missing confidence leaves no third part at all.
    EXPECT_EQ(sections[1].toMap().value(u"detail"_s).toStringList(), (QStringList { u"Unknown"_s, u"Unknown"_s }));
    EXPECT_EQ(sections[1].toMap().value(u"editText"_s), u"Not Ready"_s);
    // The third group is the one fed by the Drums role, and its count and names both come from
    // that role's summary.
    EXPECT_EQ(list(busy, u"trackGroups"_s)[2].toMap().value(u"countText"_s), u"2 detected"_s);
    EXPECT_EQ(list(busy, u"trackGroups"_s)[2].toMap().value(u"names"_s), u"Kick, Snare"_s);
}
