/*
 * Checks how an engine error becomes a message card: style, title, body and up to two button
 * labels. The first tests pin the wording per code, then the cases where the engine's own message,
 * its details or a selected folder change that wording. The last tests run the build failure codes
 * and folder faults in English and Spanish. Tests that need a language install a
 * LocalizationManager through setShared, which keeps a pointer to an object the test owns, so the
 * pointer has to be cleared before that object dies.
 */
#include "state/FriendlyMessage.h"

#include "services/L10n.h"
#include "services/LocalizationManager.h"
#include "support/settings/UserDefaults.h"

#include "protocol/EngineFailureCodes.h"
#include "services/FolderFault.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Fills the fields directly and leaves failureReason alone, so a test that needs a reason sets it
// afterwards. The defaults let a test pass a code by itself, which stands for an engine that sent
// neither message nor details.
EngineStructuredErrorPayload failure(
    const QString& code, const QString& message = QString(), std::map<QString, QString> details = {})
{
    EngineStructuredErrorPayload error;
    error.code = code;
    error.message = message;
    error.details = std::move(details);
    return error;
}

// Rows fill this by position, so a new or moved field changes the meaning of each initializer
// below. The body is left out and checked by other tests. An empty optional means the card must
// have no such label, which is different from a label with empty text.
struct Expected {
    QString code;
    CVLMessageCardStyle style;
    QString title;
    std::optional<QString> primary;
    std::optional<QString> secondary;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as
// Expected. Without it a failing row would be printed as raw bytes instead of its code.
void PrintTo(const Expected& row, std::ostream* os)
{
    *os << row.code.toStdString();
}

// Must stay above codeRows, which copies it: objects at namespace scope in one source file are
// initialized in the order they are defined, so a later definition would be copied before it was
// constructed.
const QString generic = u"We hit an unexpected problem"_s;

// Every row of the code table, each code of a shared row on its own.
const Expected codeRows[] = {
    { u"ct_partial_guide_coverage"_s, CVLMessageCardStyle::hold, u"Some songs need a guide track first"_s,
        u"Try Again"_s, u"Pick a Different Template"_s },
    { u"empty_rig_no_structure"_s, CVLMessageCardStyle::hold, u"This template doesn’t have enough to rebuild"_s,
        u"Use Default Layout"_s, u"Choose Another Template"_s },
    { u"session_native_clip_bank_detected"_s, CVLMessageCardStyle::hold,
        u"This template’s clip workflow isn’t supported yet"_s, std::nullopt, u"Choose Another Template"_s },
    { u"ct_session_native_arrangement_markers_unavailable"_s, CVLMessageCardStyle::hold,
        u"This template’s clip workflow isn’t supported yet"_s, std::nullopt, u"Choose Another Template"_s },
    { u"template_workflow_no_stem_lanes_hold"_s, CVLMessageCardStyle::hold, u"This template has no place for stems"_s,
        u"Use Default Layout"_s, u"Choose Another Template"_s },
    { u"ct_native_clip_writer_missing"_s, CVLMessageCardStyle::hold, u"We can’t finish this template’s layout yet"_s,
        u"Use Default Layout"_s, u"Choose Another Template"_s },
    { u"song_structure_output"_s, CVLMessageCardStyle::question, u"How should this template show song structure?"_s,
        std::nullopt, std::nullopt },
    { u"template_workflow_no_stem_lanes"_s, CVLMessageCardStyle::question,
        u"Where should stems go in this template?"_s, std::nullopt, std::nullopt },
    { u"plan_has_no_songs"_s, CVLMessageCardStyle::error, u"This plan has no songs"_s, u"Choose Different Plan"_s,
        std::nullopt },
    { u"invalid_request"_s, CVLMessageCardStyle::error, generic, u"Try Again"_s, u"Open Details"_s },
    { u"unhandled_exception"_s, CVLMessageCardStyle::error, generic, u"Try Again"_s, u"Open Details"_s },
    { u"generation_failed"_s, CVLMessageCardStyle::error, u"We hit a build error"_s, u"Try Again"_s,
        u"Open Details"_s },
    { u"Generation_FAILED"_s, CVLMessageCardStyle::error, u"We hit a build error"_s, u"Try Again"_s,
        u"Open Details"_s },
    { u"template_generation_failed"_s, CVLMessageCardStyle::error, u"We hit a build error"_s, u"Try Again"_s,
        u"Open Details"_s },
    { u"output_permission_error"_s, CVLMessageCardStyle::error, u"We can’t write to that folder"_s,
        u"Choose Another Output Folder"_s, std::nullopt },
    { u"stems_root_invalid"_s, CVLMessageCardStyle::error, u"That looks like a generated project"_s,
        u"Choose Folder"_s, std::nullopt },
    { u"template_incompatible_live_version"_s, CVLMessageCardStyle::error,
        u"This template needs a different Ableton version"_s, u"Choose Template"_s, std::nullopt },
    { u"manual_generation_request_timed_out"_s, CVLMessageCardStyle::error,
        u"Generation is taking longer than expected"_s, u"Try Again"_s, u"Open Details"_s },
    { u"generation_request_timed_out"_s, CVLMessageCardStyle::error, u"Generation is taking longer than expected"_s,
        u"Try Again"_s, u"Open Details"_s },
    { u"manual_generation_connection_lost"_s, CVLMessageCardStyle::error,
        u"The local engine connection was interrupted"_s, u"Try Again"_s, u"Open Details"_s },
    { u"generation_connection_lost"_s, CVLMessageCardStyle::error, u"The local engine connection was interrupted"_s,
        u"Try Again"_s, u"Open Details"_s },
    { u"local_helper_disconnect_during_generation"_s, CVLMessageCardStyle::error, u"Generate Failed"_s, u"Retry"_s,
        u"View Diagnostics"_s },
    { u"local_helper_disconnect_recovery_failed"_s, CVLMessageCardStyle::error, u"Generate Failed"_s,
        u"Restart Corvalune"_s, u"View Diagnostics"_s },
    { u"stream_timeout"_s, CVLMessageCardStyle::error, u"Generation is taking longer than expected"_s,
        u"Try Again"_s, u"Open Details"_s },
    { u"pco_credentials_rejected"_s, CVLMessageCardStyle::error, u"Planning Center didn’t accept this key"_s,
        u"Reconnect Planning Center"_s, std::nullopt },
    { u"pco_access_denied"_s, CVLMessageCardStyle::error, u"This Planning Center account can’t use Services"_s,
        u"Reconnect Planning Center"_s, std::nullopt },
    { u"invalid_credentials"_s, CVLMessageCardStyle::error, u"Planning Center needs to reconnect"_s,
        u"Reconnect Planning Center"_s, std::nullopt },
    // Family rules, reached only by codes the table does not name.
    { u"stem_override_missing"_s, CVLMessageCardStyle::error, u"Choose audio for this song"_s, u"Choose Folder"_s,
        u"Continue Without Stems"_s },
    { u"stems_folder_not_found"_s, CVLMessageCardStyle::error, u"Choose audio for this song"_s, u"Choose Folder"_s,
        u"Continue Without Stems"_s },
    { u"song_folder_not_found"_s, CVLMessageCardStyle::error, u"Choose audio for this song"_s, u"Choose Folder"_s,
        u"Continue Without Stems"_s },
    { u"template_file_missing"_s, CVLMessageCardStyle::error, u"We lost access to your template"_s,
        u"Choose Template"_s, u"Try Again"_s },
    { u"template_invalid_extension"_s, CVLMessageCardStyle::error, u"We lost access to your template"_s,
        u"Choose Template"_s, u"Try Again"_s },
    { u"pco_request_failed"_s, CVLMessageCardStyle::error, u"Planning Center couldn’t answer"_s, u"Try Again"_s,
        std::nullopt },
    { u"pco_connection_failed"_s, CVLMessageCardStyle::error, u"Couldn’t reach Planning Center"_s, u"Try Again"_s,
        std::nullopt },
    { u"pco_request_timeout"_s, CVLMessageCardStyle::error, u"Planning Center didn’t answer in time"_s,
        u"Try Again"_s, std::nullopt },
    { u"http_error"_s, CVLMessageCardStyle::error, u"We couldn’t reach Planning Center"_s, u"Try Again"_s,
        std::nullopt },
    { u"timeout"_s, CVLMessageCardStyle::error, u"We couldn’t reach Planning Center"_s, u"Try Again"_s,
        std::nullopt },
    { u"auth_session_missing"_s, CVLMessageCardStyle::error, u"We couldn’t verify your account right now"_s,
        u"Sign In Again"_s, u"Try Again"_s },
    { u"supabase_down"_s, CVLMessageCardStyle::error, u"We couldn’t verify your account right now"_s,
        u"Sign In Again"_s, u"Try Again"_s },
    { u"marker_write_failed"_s, CVLMessageCardStyle::error, generic, u"Try Again"_s, u"Open Details"_s },
    { u"ct_native_other"_s, CVLMessageCardStyle::error, generic, u"Try Again"_s, u"Open Details"_s },
    { u"bad_xml"_s, CVLMessageCardStyle::error, generic, u"Try Again"_s, u"Open Details"_s },
    { u"als_xml_parse"_s, CVLMessageCardStyle::error, generic, u"Try Again"_s, u"Open Details"_s },
};

// Carries only the parameter type. Each entry of codeRows becomes a test of its own, so one wrong
// row does not hide the others.
class FriendlyMessageRows : public ::testing::TestWithParam<Expected> { };

// The row Generation_FAILED expects the same wording as generation_failed, so the lookup has to
// ignore the case of the code.
TEST_P(FriendlyMessageRows, CodeGivesItsWordingWhateverTheEngineSaid)
{
    const Expected& row = GetParam();
    // A plain engine message must not replace a table or family wording.
    const FriendlyMessage message = FriendlyMessage::fromEngineError(failure(row.code, u"Plain words."_s));
    EXPECT_EQ(message.style, row.style);
    EXPECT_EQ(message.title, row.title);
    EXPECT_EQ(message.primaryLabel, row.primary);
    EXPECT_EQ(message.secondaryLabel, row.secondary);
    // This row is the exception because it prefers the engine's message: its body becomes "Plain
    // words." here, while its title and buttons still come from the table.
    if (row.code != u"ct_partial_guide_coverage"_s) {
        EXPECT_NE(message.body, u"Plain words."_s);
    }
    // This holds for the excepted row too, since the flag is cleared once the engine's message has
    // been taken as the body. It stays set only when that message was unfit to show.
    EXPECT_FALSE(message.preferEngineMessage);
}

// The generated test names end in the row's index, so a row inserted in the middle renumbers those
// after it. Keep that in mind when filtering by name.
INSTANTIATE_TEST_SUITE_P(Table, FriendlyMessageRows, ::testing::ValuesIn(codeRows));

// A template with no audio track is held only when nobody answered the question the template check
// asks; the card said automatic placement was not enabled in this build, which it is. It says what
// the build does and where to answer, in both languages.
TEST(FriendlyMessage, AHeldTemplateWithoutStemLanesNamesTheQuestionToAnswer)
{
    for (const QString& language : { u"en"_s, u"es"_s }) {
        SCOPED_TRACE(language.toStdString());
        cvl::UserDefaults defaults { QString() };
        // The language is stored before the manager is built from these defaults, so the manager
        // finds it whenever it reads the key. The callback returns an empty list, which leaves
        // this key as the only language the test supplies.
        defaults.setString(LocalizationManager::languageDefaultsKey(), language);
        LocalizationManager tables(defaults, [] { return QStringList(); }, LocalizationManager::bundledTables());
        LocalizationManager::setShared(&tables);
        const FriendlyMessage held
            = FriendlyMessage::fromEngineError(failure(u"template_workflow_no_stem_lanes_hold"_s));
        // The question's title is looked up in the same tables instead of being spelled out, so
        // rewording the question is fine as long as the held message quotes the new title.
        EXPECT_TRUE(held.body.contains(L10n::string(u"engine.message.no_stem_lanes.title"_s)))
            << held.body.toStdString();
        // Both phrases are tried in both languages, which also catches a Spanish entry that was
        // left in English.
        for (const QString& untrue : { u"enabled in this build"_s, u"activada en esta versión"_s }) {
            EXPECT_FALSE(held.body.contains(untrue)) << held.body.toStdString();
        }
        // The manager is a local of the loop body, so the shared pointer must be cleared before
        // the iteration ends. The checks above are EXPECTs, which do not return early; an ASSERT
        // there could skip this line and leave the pointer aimed at a destroyed object.
        LocalizationManager::setShared(nullptr);
    }
}

TEST(FriendlyMessage, GenerateFailedBodiesKeepTheirBlankLine)
{
    // The whole body is compared, so trimming or collapsing white space anywhere on the way would
    // lose the two line breaks and fail here.
    EXPECT_EQ(FriendlyMessage::fromEngineError(failure(u"local_helper_disconnect_recovery_failed"_s)).body,
        u"Corvalune lost the local helper during generation and could not restart it automatically.\n\nPlease "
        u"click View Diagnostics and send the report, then restart Corvalune."_s);
}

TEST(FriendlyMessage, PreferredEngineMessageIsUsedOnlyWhenFitToShow)
{
    // Read from the table so that new wording does not break the test. The code must keep its row,
    // because the result is used without a check.
    const QString rowBody = FriendlyMessage::codeTable(u"ct_partial_guide_coverage"_s)->body;
    struct Case {
        QString message;
        QString body;
        bool prefer;
    };
    // The first message is shown with its outer spaces intact, so trimming may serve the fitness
    // check but not the text. The empty message and the traceback both fall back to the row's
    // body, and there the flag stays true.
    const Case cases[] = {
        { u"  Songs 2 and 4 have no guide.  "_s, u"  Songs 2 and 4 have no guide.  "_s, false },
        { QString(), rowBody, true },
        { u"Traceback (most recent call last)"_s, rowBody, true },
    };
    for (const Case& c : cases) {
        const FriendlyMessage message
            = FriendlyMessage::fromEngineError(failure(u"ct_partial_guide_coverage"_s, c.message));
        EXPECT_EQ(message.body, c.body) << c.message.toStdString();
        EXPECT_EQ(message.preferEngineMessage, c.prefer) << c.message.toStdString();
    }
}

TEST(FriendlyMessage, UnknownCodeShowsAPlainEngineMessageElseTheGenericOne)
{
    const FriendlyMessage plain = FriendlyMessage::fromEngineError(failure(u"odd_thing"_s, u"The disk is full."_s));
    // Comparing the whole value also proves that there are no buttons and that the flag is false.
    // The extra parentheses are needed because the macro would otherwise split its arguments at
    // the commas inside the braces.
    EXPECT_EQ(plain, (FriendlyMessage { CVLMessageCardStyle::error, u"We couldn’t finish that"_s,
                         u"The disk is full."_s, false, std::nullopt, std::nullopt }));

    // "timeout" followed by more characters belongs to no family.
    EXPECT_EQ(FriendlyMessage::fromEngineError(failure(u"timeout_waiting"_s, u"Slow disk."_s)).title,
        u"We couldn’t finish that"_s);

    // Three ways to be unfit: a bracketed tag at the start once leading spaces are ignored, a
    // technical marker inside the sentence, and no text at all. Each must give the complete
    // generic message, not just its title.
    for (const QString& message : { u"  [engine] crashed"_s, u"bad LiveSet node"_s, QString() }) {
        EXPECT_EQ(FriendlyMessage::fromEngineError(failure(u"odd_thing"_s, message)), FriendlyMessage::genericMessage())
            << message.toStdString();
    }
    // A technical failure reason spoils an otherwise plain message.
    EngineStructuredErrorPayload withReason = failure(u"odd_thing"_s, u"Stopped."_s);
    // "Stopped." has no marker of its own, so the generic result can only come from this field.
    // The check therefore has to cover the reason as well as the message.
    withReason.failureReason = u"errno 13"_s;
    EXPECT_EQ(FriendlyMessage::fromEngineError(withReason), FriendlyMessage::genericMessage());
}

TEST(FriendlyMessage, TechnicalTextMarkersAreCaseSensitive)
{
    struct Case {
        QString text;
        bool technical;
    };
    // The first four count as technical and the last three do not. A bracket counts when only
    // white space precedes it, as in the case with a line break and a space, but not in the middle
    // of a sentence. Lowercase "liveset" and uppercase "ERRNO" pass as ordinary words.
    const Case cases[] = {
        { u"see Tracks> in file"_s, true },
        { u"stable_ref abc"_s, true },
        { u"OrchestratorV2 failed"_s, true },
        { u"\n [x]"_s, true },
        { u"liveset"_s, false },
        { u"ERRNO"_s, false },
        { u"a [bracket] inside"_s, false },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FriendlyMessage::isTechnicalText(c.text), c.technical) << c.text.toStdString();
    }
}

TEST(FriendlyMessage, SelectedFolderStemsErrorsNameTheSongOrFolder)
{
    // The presence of this detail switches on the folder wording. The cases use two different
    // values, set_builder and picker, and both have to work.
    const QString source = u"selected_folder_source"_s;
    struct Case {
        const char* name;
        EngineStructuredErrorPayload error;
        QString title;
        QString secondary;
    };
    // The name in the title comes from the details if they hold one, otherwise from the message. "
    // Oceans " is trimmed before it is quoted, and song_index=3 reads as song 3 with nothing
    // added. The last code has its own table row, yet with this source a permission problem in the
    // message wins. Access problems offer Try Again, while missing audio offers Continue Without
    // Stems.
    const Case cases[] = {
        { "folder read, song title in details (any key case)",
            failure(u"stems_folder_not_found"_s, u"Missing."_s, { { source, u"set_builder"_s }, { u"SONG_TITLE"_s, u" Oceans "_s } }),
            u"Couldn't access the selected folder for \"Oceans\""_s, u"Try Again"_s },
        { "no audio, folder name only",
            failure(u"no_usable_stems"_s, u"Nothing here."_s, { { source, u"picker"_s }, { u"folder_name"_s, u"Stems 2024"_s } }),
            u"Choose audio for the selected folder \"Stems 2024\""_s, u"Continue Without Stems"_s },
        { "song number from the message",
            failure(u"no_usable_stems"_s, u"failed song_index=3 here"_s, { { source, u"picker"_s } }),
            u"Choose audio for song 3"_s, u"Continue Without Stems"_s },
        { "song title from the message",
            failure(u"stem_override_no_audio"_s, u"no audio for 'Way Maker'"_s, { { source, u"picker"_s } }),
            u"Choose audio for \"Way Maker\""_s, u"Continue Without Stems"_s },
        { "table code beaten by a folder permission problem",
            failure(u"stems_root_invalid"_s, u"permission denied"_s, { { source, u"picker"_s } }),
            u"Couldn't access the selected folder"_s, u"Try Again"_s },
    };
    for (const Case& c : cases) {
        const FriendlyMessage message = FriendlyMessage::fromEngineError(c.error);
        EXPECT_EQ(message.title, c.title) << c.name;
        EXPECT_EQ(message.secondaryLabel, c.secondary) << c.name;
        // The first button is the same for all the cases, so it is checked here instead of taking
        // a column in the table.
        EXPECT_EQ(message.primaryLabel, u"Choose Folder"_s) << c.name;
    }

    // Without the folder source the family wording applies.
    EXPECT_EQ(FriendlyMessage::fromEngineError(failure(u"stems_folder_not_found"_s)).title,
        u"Choose audio for this song"_s);
}

TEST(FriendlyMessage, DetailValuePrefersTheExactKeyAndSkipsBlankValues)
{
    // Three keys that differ in case or spelling, one of them blank, so that each lookup below has
    // to choose between them.
    const EngineStructuredErrorPayload error = failure(u"x"_s, QString(),
        { { u"Song_Title"_s, u"Other"_s }, { u"song_title"_s, u"  "_s }, { u"songTitle"_s, u"Exact"_s } });
    // The blank song_title is skipped and songTitle matches exactly. Song_Title also matches the
    // first name if case is ignored, but it must not win: exact matches for all the names are
    // tried before any match that ignores case.
    EXPECT_EQ(FriendlyMessage::detailValue(error, { u"song_title"_s, u"songTitle"_s }), u"Exact"_s);
    // With songTitle not asked for, the exact key holds only spaces, so the lookup goes on to
    // Song_Title and returns "Other".
    EXPECT_EQ(FriendlyMessage::detailValue(error, { u"song_title"_s }), u"Other"_s);
    EXPECT_EQ(FriendlyMessage::detailValue(error, { u"missing"_s }), std::nullopt);
}

} // namespace

namespace {

// Owns the manager that the shared pointer refers to, so a test can switch language partway
// through and still have a live manager behind each lookup.
class BuildFailureWords : public ::testing::Test {
protected:
    // GoogleTest runs this before it destroys the fixture, and also after a failed ASSERT in the
    // test body, so the shared pointer is cleared while the manager still exists.
    void TearDown() override { LocalizationManager::setShared(nullptr); }

    // Can be called more than once in a test. Each call builds a new manager and destroys the
    // previous one, so setShared has to be repeated, and messages must be built after the call to
    // get the new language.
    void useLanguage(const QString& language)
    {
        defaults.setString(LocalizationManager::languageDefaultsKey(), language);
        localization = std::make_unique<LocalizationManager>(
            defaults, [] { return QStringList(); }, LocalizationManager::bundledTables());
        LocalizationManager::setShared(localization.get());
    }

    // Declared before the manager built from it: members are destroyed in reverse order, so the
    // defaults outlive the manager.
    cvl::UserDefaults defaults { QString() };
    std::unique_ptr<LocalizationManager> localization;
};

// Keeps copies of the English words, so they can still be compared after the English manager has
// been replaced by the Spanish one.
struct Worded {
    QString title;
    QString body;
    QString primary;
};

// The words must be the app's own: never the engine's sentence, the code, or an empty action.
void expectOwnWords(const FriendlyMessage& message, const QString& code, const QString& engineSentence)
{
    EXPECT_FALSE(message.title.isEmpty());
    EXPECT_FALSE(message.body.isEmpty());
    EXPECT_NE(message.body, engineSentence);
    // Looked up at the time of the call, so the comparison follows whichever language the test has
    // installed.
    EXPECT_NE(message.title, L10n::string(u"engine.message.unfinished.title"_s));
    // Folder faults have no code and pass an empty string. Every QString contains the empty
    // string, so without this guard the check would fail for each of them.
    if (!code.isEmpty()) {
        EXPECT_FALSE(message.title.contains(code) || message.body.contains(code));
    }
    // Has to be an ASSERT: it leaves this helper when there is no label, before the next line
    // dereferences it.
    ASSERT_TRUE(message.primaryLabel.has_value());
    EXPECT_FALSE(message.primaryLabel->isEmpty());
}

} // namespace

// Every code a build can end with or be refused with, and every folder fault, has words of the
// app's own in English and in Spanish and a way on. Driven from the shared lists: a code added to
// them without words fails here.
TEST_F(BuildFailureWords, EveryBuildFailureCodeAndFolderFaultHasWordsInBothLanguagesAndAnAction)
{
    // The same sentence goes with each code, so a body equal to it shows that the engine's text
    // came through in place of the app's.
    const QString engineSentence = u"There is not enough free space in /srv/out to carry the stems."_s;
    std::map<QString, Worded> english;
    // English must stay first, because that pass fills the map the Spanish pass compares with. In
    // the other order, indexing the map would insert empty entries, and the inequality checks
    // would pass without comparing anything.
    for (const QString& language : { u"en"_s, u"es"_s }) {
        useLanguage(language);
        for (const char16_t* value : engineFailureCode::buildFailureCodes) {
            // Called without a length, fromUtf16 reads up to a terminating zero, so each entry in
            // the list must be a null-terminated string.
            const QString code = QString::fromUtf16(value);
            SCOPED_TRACE(code.toStdString() + " " + language.toStdString());
            const FriendlyMessage message = FriendlyMessage::fromEngineError(failure(code, engineSentence));
            expectOwnWords(message, code, engineSentence);
            if (language == u"en"_s) {
                english[code] = { message.title, message.body, *message.primaryLabel };
            } else {
                // Title, body and button must each differ from the English, so a single
                // untranslated entry is enough to fail.
                EXPECT_NE(message.title, english[code].title);
                EXPECT_NE(message.body, english[code].body);
                EXPECT_NE(*message.primaryLabel, english[code].primary);
            }
        }
        for (const FolderFault fault : allFolderFaults) {
            // Codes and faults share one map. The prefix keeps their keys apart and makes the
            // trace readable, for example "fault 0" for a fault with the value 0.
            const QString key = u"fault "_s + QString::number(static_cast<int>(fault));
            SCOPED_TRACE(key.toStdString() + " " + language.toStdString());
            const FriendlyMessage message
                = FriendlyMessage::folderFaultMessage(fault, u"/srv/Sunday Projects"_s, 2'000'000'000, 150'000'000);
            expectOwnWords(message, QString(), engineSentence);
            // The title has to name the folder by the last part of its path, in both languages.
            EXPECT_TRUE(message.title.contains(u"Sunday Projects"_s)) << message.title.toStdString();
            if (language == u"en"_s) {
                english[key] = { message.title, message.body, *message.primaryLabel };
            } else {
                EXPECT_NE(message.title, english[key].title);
                EXPECT_NE(message.body, english[key].body);
            }
        }
    }
}

// A full disk names the folder and says what the build needs and what is free, in the screen's
// language; a read-only or gone folder says so, the engine's English only a detail.
TEST_F(BuildFailureWords, OutputFolderFailuresSayTheRealReasonWithTheFolderNamed)
{
    // The expected texts below are written in Spanish, so the language must be set before the
    // first message is built.
    useLanguage(u"es"_s);
    // The byte counts arrive as strings and are shown in units of 1000 with one decimal and a
    // comma: 2400000000 becomes 2,4 GB and 310000000 becomes 310,0 MB. Units of 1024 would give
    // 2,2 GB for the first.
    const FriendlyMessage full = FriendlyMessage::fromEngineError(failure(u"insufficient_disk_space"_s,
        u"There is not enough free space in /srv/Proyectos to carry the stems."_s,
        { { u"output_path"_s, u"/srv/Proyectos"_s }, { u"bytes_needed"_s, u"2400000000"_s },
            { u"bytes_free"_s, u"310000000"_s } }));
    EXPECT_EQ(full.title, u"No hay espacio suficiente en «Proyectos»"_s);
    EXPECT_TRUE(full.body.contains(u"2,4 GB"_s) && full.body.contains(u"310,0 MB"_s)) << full.body.toStdString();
    EXPECT_EQ(full.primaryLabel, L10n::string(u"engine.message.button.another_output_folder"_s));

    // Every space error carries the code, measured or not.
    const FriendlyMessage unmeasured = FriendlyMessage::fromEngineError(failure(u"insufficient_disk_space"_s,
        u"The output folder ran out of space."_s, { { u"output_path"_s, u"/srv/Proyectos"_s } }));
    // With no byte counts in the details, the body must be this fixed entry unchanged, not a
    // sentence with gaps or zeros where the sizes would go.
    EXPECT_EQ(unmeasured.body, L10n::string(u"build.failure.disk_full.body"_s));
    // The set's own write knows what it needed, not what is free.
    const FriendlyMessage needed = FriendlyMessage::fromEngineError(failure(u"insufficient_disk_space"_s,
        u"The disk is full: the set could not be written."_s,
        { { u"output_path"_s, u"/srv/Proyectos"_s }, { u"bytes_needed"_s, u"5200000"_s } }));
    // One count is enough to be shown: 5200000 bytes appear as 5,2 MB although bytes_free is
    // absent.
    EXPECT_TRUE(needed.body.contains(u"5,2 MB"_s)) << needed.body.toStdString();

    // Shares its code with the missing folder case below, so the code cannot decide the title. The
    // message gives the read-only reason here, and the test does not create the path it names.
    const FriendlyMessage readOnly = FriendlyMessage::fromEngineError(failure(u"output_folder_unwritable"_s,
        u"The output folder cannot be written: /media/usb/Sets (Read-only file system)."_s,
        { { u"output_path"_s, u"/media/usb/Sets"_s } }));
    EXPECT_EQ(readOnly.title, u"«Sets» es de solo lectura"_s);

    // The temporary directory really exists, but the folder named inside it is never created. That
    // gives a path that is certain to be missing on any machine, and the message says nothing
    // about why the write failed.
    const QTemporaryDir parent;
    const QString gone = parent.path() + u"/Moved Away"_s;
    const FriendlyMessage missing = FriendlyMessage::fromEngineError(failure(u"output_folder_unwritable"_s,
        u"The output folder cannot be written."_s, { { u"output_path"_s, gone } }));
    EXPECT_EQ(missing.title, u"Tu carpeta de salida «Moved Away» ya no está"_s);
    // Neither payload has a message or details, so the code by itself must be enough to mark an
    // output folder problem.
    EXPECT_TRUE(failure(u"insufficient_disk_space"_s).isOutputFolderProblem());
    EXPECT_TRUE(failure(u"output_folder_unwritable"_s).isOutputFolderProblem());
}
