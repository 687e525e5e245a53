// The track-role question sheet's rules: seeding, when a question counts as answered, the answers
// handed back, role and option choices, the texts of its cards; and the assistant box's state.

#include "ui/templates/CTSetupQuestionsView.h"

#include "services/LocalizationManager.h"
#include "support/settings/UserDefaults.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// Builds a track question around its stableRef, which is the key for selections, branch names and
// answers. The allowed argument has three states: std::nullopt falls back to candidateRoles, an
// empty list allows no role, and a filled list replaces the candidates.
CTSetupQuestion track(const QString& ref, const QString& bestGuess, std::optional<std::vector<QString>> allowed,
    std::vector<QString> candidates = { u"stem_lane"_s, u"synth_key"_s, u"inst_rack_branch"_s })
{
    CTSetupQuestion question;
    question.stableRef = ref;
    question.trackName = u"Track "_s + ref;
    question.currentBestGuessRole = bestGuess;
    question.candidateRoles = std::move(candidates);
    question.allowedRoles = std::move(allowed);
    return question;
}

// Filled by position, so the order here has to follow the fields of CTSongStructureOption.
// Executable and terminal are both bool, and swapping them would still compile. The id gets an
// "opt-" prefix to keep it distinct from the choice, which is the value that selections and
// answers carry.
CTSongStructureOption option(const QString& choice, bool executable = true, bool terminal = false)
{
    return { u"opt-"_s + choice, choice, u"Label "_s + choice, std::nullopt, executable, terminal, std::nullopt };
}

// The defaultChoice is compared with an option's choice and not with its id: "keep" finds the
// option whose id is "opt-keep".
CTSongStructureQuestion songQuestion(const QString& id, std::optional<QString> defaultChoice,
    std::vector<CTSongStructureOption> options)
{
    CTSongStructureQuestion question;
    question.id = id;
    question.prompt = u"Which output?"_s;
    question.defaultChoice = std::move(defaultChoice);
    question.options = std::move(options);
    return question;
}

// Records what the view's two callbacks deliver. The callbacks hold a reference to it, so each
// test declares its Outcome before the view and the view is destroyed first.
struct Outcome {
    std::vector<CTSetupGateAnswers> submitted;
    int cancels = 0;
};

// Returns a sheet that is wired up and seeded, so the tests start with the allowed guesses and
// defaults already chosen.
std::unique_ptr<CTSetupQuestionsView> sheet(std::vector<CTSetupQuestion> questions,
    std::vector<CTSongStructureQuestion> songQuestions, Outcome& outcome)
{
    auto view = std::make_unique<CTSetupQuestionsView>();
    // Both lambdas capture the caller's Outcome by reference. Submissions are appended, not
    // overwritten, so a test can count them and compare repeated ones.
    view->setCallbacks({ [&outcome](const CTSetupGateAnswers& answers) { outcome.submitted.push_back(answers); },
        [&outcome] { ++outcome.cancels; } });
    view->setQuestions(u"tpl-1"_s, u"Sunday"_s, std::move(questions), std::move(songQuestions));
    // Seeding is a step of its own and works on the questions just set, so it has to follow
    // setQuestions.
    view->seedInitialSelections();
    return view;
}

// Each question stands for one reason to seed or not to seed. A seed must never stand for an
// answer the user could not have given by hand, nor for one that would end the flow.
TEST(CTSetupQuestionsView, SeedingTakesOnlyAllowedBestGuessesAndChoosableDefaults)
{
    Outcome outcome;
    const auto view = sheet(
        {
            track(u"a"_s, u"stem_lane"_s, std::nullopt), // allowed through the candidates
            track(u"b"_s, u"inst_rack_branch"_s, std::nullopt), // needs a branch name first
            track(u"c"_s, u"marker_source"_s, std::nullopt), // not allowed
            track(u"d"_s, u"stem_lane"_s, std::vector<QString> {}), // nothing allowed at all
            track(u"e"_s, u"synth_key"_s, std::vector<QString> { u"synth_key"_s, u"synth_key"_s, u"bogus"_s }),
        },
        {
            songQuestion(u"s1"_s, u"keep"_s, { option(u"keep"_s), option(u"drop"_s) }),
            songQuestion(u"s2"_s, u"stop"_s, { option(u"stop"_s, true, true) }),
            songQuestion(u"s3"_s, u"off"_s, { option(u"off"_s, false) }),
            songQuestion(u"s4"_s, u"missing"_s, { option(u"keep"_s) }),
            songQuestion(u"s5"_s, std::nullopt, { option(u"keep"_s) }),
        },
        outcome);

    // Track b is missing although its guess is among its candidates: the branch role is not
    // complete without a name, so it is left for the user to choose.
    EXPECT_EQ(view->selectedRoles(), (QHash<QString, QString> { { u"a"_s, u"stem_lane"_s }, { u"e"_s, u"synth_key"_s } }));
    // Four defaults are passed over: s2 would cancel the sheet, s3 is not executable, s4 names a
    // choice that no option has, and s5 has no default.
    EXPECT_EQ(view->selectedSongStructureChoices(), (QHash<QString, QString> { { u"s1"_s, u"keep"_s } }));
    EXPECT_TRUE(view->branchTargets().isEmpty());
    // Five track questions and five song questions make 10. The answered ones are a, e and s1,
    // which gives 3.
    EXPECT_EQ(view->answeredSummary(), u"3 of 10 answered"_s);
    EXPECT_FALSE(view->canContinue());

    // A later run keeps the user's choices.
    view->selectRoleAt(0, u"synth_key"_s);
    // The best guess for a is still stem_lane, so a seeding that ignored existing selections would
    // put it back over synth_key here.
    view->seedInitialSelections();
    EXPECT_EQ(view->selectedRoles().value(u"a"_s), u"synth_key"_s);
    // Roles the question does not allow have no row and cannot be chosen.
    view->selectRoleAt(3, u"stem_lane"_s);
    // For d, stem_lane is both the best guess and a candidate, yet the present but empty allowed
    // list overrules both.
    EXPECT_FALSE(view->selectedRoles().contains(u"d"_s));
    // The allowed list has no repeats and no unknown roles.
    EXPECT_EQ(view->trackCard(4).value(u"roles"_s).toList().size(), 1);
}

// Follows one branch name through its life: missing, blank, typed, kept, handed back and dropped.
TEST(CTSetupQuestionsView, TheBranchRoleNeedsANameAndHandsItBackTrimmed)
{
    Outcome outcome;
    const auto view = sheet({ track(u"pad"_s, u"inst_rack_branch"_s, std::nullopt) }, {}, outcome);
    const CTSetupQuestion& question = view->questions().front();
    // The branch role is the best guess here, but seeding leaves it out, so the question starts
    // open.
    EXPECT_FALSE(view->isTrackQuestionAnswered(question));

    view->selectRoleAt(0, u"inst_rack_branch"_s);
    // Choosing the role is half of the answer. It makes the name field appear, and the question
    // stays open until that field holds more than whitespace.
    EXPECT_FALSE(view->isTrackQuestionAnswered(question));
    EXPECT_TRUE(view->trackCard(0).value(u"showsBranchTarget"_s).toBool());
    view->setBranchTargetAt(0, u"   "_s);
    EXPECT_FALSE(view->isTrackQuestionAnswered(question)) << "only spaces is no name";
    view->setBranchTargetAt(0, u"  Lead 1 \n"_s);
    EXPECT_TRUE(view->isTrackQuestionAnswered(question));
    EXPECT_EQ(view->branchTargets().value(u"pad"_s), u"  Lead 1 \n"_s) << "stored as typed";

    // The branch role again keeps the name; another role drops it.
    view->selectRoleAt(0, u"inst_rack_branch"_s);
    EXPECT_EQ(view->branchTargets().value(u"pad"_s), u"  Lead 1 \n"_s);
    view->submit();
    ASSERT_EQ(outcome.submitted.size(), 1U);
    // Trimming happens on the way out: the stored "  Lead 1 \n" is submitted as "Lead 1", while
    // the field keeps the user's own text.
    EXPECT_EQ(outcome.submitted[0].setupAnswers,
        (std::vector<CTSetupAnswer> { { u"pad"_s, u"inst_rack_branch"_s, u"Lead 1"_s } }));

    // Leaving the branch role discards the stored name. Coming back therefore reopens the
    // question, and the submit below adds nothing to the one recorded earlier.
    view->selectRoleAt(0, u"stem_lane"_s);
    view->selectRoleAt(0, u"inst_rack_branch"_s);
    EXPECT_FALSE(view->branchTargets().contains(u"pad"_s)) << "the field starts empty again";
    view->submit();
    EXPECT_EQ(outcome.submitted.size(), 1U) << "an unanswered sheet does not submit";
}

// A question that offers the stems themselves is answered by a stem lane with one of them: the
// engine's guess is seeded, choosing a stem chooses the lane, and the answer names the stems.
TEST(CTSetupQuestionsView, AStemLaneIsAnsweredWithTheStemsItTakes)
{
    // The base for three variants: it offers stems but carries no guess about them. The variants
    // are copies, and each needs its own stableRef because selections are stored under it.
    CTSetupQuestion unnamed = track(u"t7"_s, u"stem_lane"_s, std::nullopt, { u"stem_lane"_s, u"marker_source"_s });
    unnamed.stemRoles = std::vector<QString> { u"any"_s, u"drums"_s, u"keys"_s, u"synth"_s };
    CTSetupQuestion alike = unnamed;
    alike.stableRef = u"t9"_s;
    alike.bestGuessStems = u"keys"_s;
    CTSetupQuestion guessOffNothing = unnamed;
    guessOffNothing.stableRef = u"t11"_s;
    // This value is not in stemRoles, so it must not be seeded and the question has to behave as
    // if it had no guess.
    guessOffNothing.bestGuessStems = u"kazoo"_s;
    Outcome outcome;
    const auto view = sheet({ unnamed, alike, guessOffNothing }, {}, outcome);

    // No guess, or one the question does not offer: the lane waits for its stems.
    EXPECT_FALSE(view->isTrackQuestionAnswered(view->questions()[0]));
    EXPECT_TRUE(view->isTrackQuestionAnswered(view->questions()[1]));
    EXPECT_FALSE(view->isTrackQuestionAnswered(view->questions()[2]));
    const QVariantMap card = view->trackCard(0);
    // The stem list is shown while the question is still unanswered, since this is where the user
    // completes the lane.
    EXPECT_TRUE(card.value(u"showsStems"_s).toBool());
    const QVariantList stems = card.value(u"stems"_s).toList();
    ASSERT_EQ(stems.size(), 4);
    // Stems keep the order of stemRoles, so index 3 is "synth", and the card shows a display title
    // instead of the raw key.
    EXPECT_EQ(stems[3].toMap().value(u"title"_s).toString(), u"Synth"_s);
    // Index 2 is "keys", the bestGuessStems of t9, so that row carries the best guess mark.
    EXPECT_TRUE(view->trackCard(1).value(u"stems"_s).toList()[2].toMap().value(u"bestGuess"_s).toBool());

    view->selectStemsAt(0, u"synth"_s);
    view->selectStemsAt(2, u"bass"_s); // not offered
    // The synth choice completes t7 and t9 was seeded, so the ignored "bass" on t11 is what still
    // holds the sheet back.
    EXPECT_FALSE(view->canContinue());
    // Another role takes no stems, so the stem list disappears from the card.
    view->selectRoleAt(2, u"marker_source"_s);
    EXPECT_FALSE(view->trackCard(2).value(u"showsStems"_s).toBool());
    // A stem chosen on a track answered otherwise makes it a stem lane again.
    view->selectStemsAt(2, u"any"_s);
    EXPECT_EQ(view->selectedRoles().value(u"t11"_s), u"stem_lane"_s);
    ASSERT_TRUE(view->canContinue());
    view->submit();
    ASSERT_EQ(outcome.submitted.size(), 1U);
    // The third field is the branch name, empty for a stem lane, and the fourth is the chosen
    // stem. Answers follow the order of the questions, not the order in which they were chosen.
    EXPECT_EQ(outcome.submitted[0].setupAnswers,
        (std::vector<CTSetupAnswer> { { u"t7"_s, u"stem_lane"_s, std::nullopt, u"synth"_s },
            { u"t9"_s, u"stem_lane"_s, std::nullopt, u"keys"_s }, { u"t11"_s, u"stem_lane"_s, std::nullopt, u"any"_s } }));
}

TEST(CTSetupQuestionsView, ContinueHandsBackOneAnswerPerQuestionInOrder)
{
    Outcome outcome;
    const auto view = sheet({ track(u"a"_s, u"stem_lane"_s, std::nullopt), track(u"b"_s, u"synth_key"_s, std::nullopt) },
        { songQuestion(u"s1"_s, std::nullopt, { option(u""_s), option(u"x"_s), option(u" y "_s) }),
            songQuestion(u"s2"_s, u"z"_s, { option(u"z"_s) }) },
        outcome);
    view->selectOptionAt(0, 0); // an option without a choice has no row
    EXPECT_FALSE(view->canContinue());
    // Indices count the full option list, including the option that has no row. Index 2 is
    // therefore " y "; counted over the two visible rows it would be out of range.
    view->selectOptionAt(0, 2);
    ASSERT_TRUE(view->canContinue());
    view->submit();
    view->submit(); // a second press before the screen changes hands the same answers again

    ASSERT_EQ(outcome.submitted.size(), 2U);
    // The choice " y " comes back with its spaces, unlike a branch name, because it is a key that
    // has to match the option exactly. The "z" of s2 comes from its default.
    const CTSetupGateAnswers expected { { { u"a"_s, u"stem_lane"_s, std::nullopt }, { u"b"_s, u"synth_key"_s, std::nullopt } },
        { { u"s1"_s, u" y "_s }, { u"s2"_s, u"z"_s } } };
    EXPECT_EQ(outcome.submitted[0], expected);
    EXPECT_EQ(outcome.submitted[1], expected);
    EXPECT_EQ(outcome.cancels, 0);
}

TEST(CTSetupQuestionsView, ATerminalOptionCancelsAndAnUnavailableOneDoesNothing)
{
    Outcome outcome;
    CTSongStructureOption unavailable = option(u"off"_s, false);
    unavailable.disabledReason = u"Needs a guide track"_s;
    unavailable.optionDescription = u"Not shown"_s;
    const auto view = sheet({},
        { songQuestion(u"s"_s, u"keep"_s, { option(u"keep"_s), option(u"stop"_s, true, true), unavailable }) }, outcome);

    // Index 2 is the unavailable option, so the seeded "keep" has to survive the press.
    view->selectOptionAt(0, 2);
    EXPECT_EQ(view->selectedSongStructureChoices().value(u"s"_s), u"keep"_s);
    const QVariantList rows = view->songStructureCard(0).value(u"options"_s).toList();
    // An unavailable option still gets a row, so the user can read why it cannot be chosen. An
    // option with an empty choice gets none.
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[2].toMap().value(u"detail"_s), u"Needs a guide track"_s) << "the reason in place of the description";

    // A terminal option runs the cancel callback at once and is not stored as a choice, so "keep"
    // stays selected. The cancel() call below reaches the same callback and brings the count to 2.
    view->selectOptionAt(0, 1);
    EXPECT_EQ(outcome.cancels, 1);
    EXPECT_EQ(view->selectedSongStructureChoices().value(u"s"_s), u"keep"_s);
    view->cancel();
    EXPECT_EQ(outcome.cancels, 2);
    EXPECT_TRUE(outcome.submitted.empty());
}

// With nothing to ask, the sheet counts as complete, and submit still runs the callback so that
// the flow can go on.
TEST(CTSetupQuestionsView, NoQuestionsContinueWithTwoEmptyLists)
{
    Outcome outcome;
    const auto view = sheet({}, {}, outcome);
    EXPECT_TRUE(view->canContinue());
    EXPECT_EQ(view->answeredSummary(), u"0 of 0 answered"_s);
    view->submit();
    ASSERT_EQ(outcome.submitted.size(), 1U);
    EXPECT_EQ(outcome.submitted[0], CTSetupGateAnswers {});
}

TEST(CTSetupQuestionsView, CardTexts)
{
    EXPECT_EQ(CTSetupQuestionsView::bestGuessName(u"inst_rack_branch"_s), u"Instrument Rack Branch"_s);
    // A role without a known title falls back to its key with the underscores turned into spaces
    // and the case unchanged.
    EXPECT_EQ(CTSetupQuestionsView::bestGuessName(u"vocal_lane_two"_s), u"vocal lane two"_s);
    EXPECT_EQ(CTSetupQuestionsView::bestGuessName(u""_s), u""_s);
    EXPECT_EQ(CTSetupQuestionsView::questionNumber(3), u"03"_s);
    // Numbers are padded to two digits and longer ones are not cut.
    EXPECT_EQ(CTSetupQuestionsView::questionNumber(123), u"123"_s);

    Outcome outcome;
    CTSetupQuestion unnamed = track(u"a"_s, u"stem_lane"_s, std::nullopt);
    unnamed.trackName.clear();
    // Seven entries show how evidence chips wrap, three to a row: 3 + 3 + 1.
    unnamed.evidence = { u"1"_s, u"2"_s, u"3"_s, u"4"_s, u"5"_s, u"6"_s, u"7"_s };
    unnamed.prompt = u"  "_s; // present, but blank once trimmed
    // The guess "x" is not among the candidates of b and c, so neither is seeded.
    const auto view = sheet({ unnamed, track(u"b"_s, u"x"_s, std::nullopt), track(u"c"_s, u"x"_s, std::nullopt) },
        { songQuestion(u"s1"_s, std::nullopt, {}), songQuestion(u"s2"_s, std::nullopt, {}) }, outcome);
    const QVariantMap card = view->trackCard(0);
    EXPECT_EQ(card.value(u"trackName"_s), u"(unnamed track)"_s);
    EXPECT_EQ(card.value(u"number"_s), u"01"_s);
    EXPECT_FALSE(card.value(u"showsPrompt"_s).toBool());
    QList<int> chipRows;
    for (const QVariant& row : card.value(u"evidenceRows"_s).toList()) {
        chipRows.append(static_cast<int>(row.toStringList().size()));
    }
    EXPECT_EQ(chipRows, (QList<int> { 3, 3, 1 }));
    // Numbering runs on from the tracks to the song questions: after three track cards, the first
    // song card is 04 and the second 05.
    EXPECT_EQ(view->songStructureCard(0).value(u"number"_s), u"04"_s);
    EXPECT_EQ(view->songStructureCard(1).value(u"number"_s), u"05"_s);
    EXPECT_EQ(view->totalQuestionCount(), 5);
    EXPECT_FALSE(view->canContinue()) << "a question without choosable options can never be answered";
}

TEST(CTSetupQuestionsView, TheEnginesWordsAreShownInTheAppsLanguage)
{
    cvl::UserDefaults defaults { QString() };
    LocalizationManager localization(
        defaults, [] { return QStringList { u"es-ES"_s }; }, LocalizationManager::bundledTables());
    // The shared manager is a pointer to this local object, and the cards take their language from
    // it. It is cleared at the end of the test, before the object goes out of scope.
    LocalizationManager::setShared(&localization);
    localization.setSelectedLanguage(AppLanguage::spanish);
    localization.applyLanguage();

    Outcome outcome;
    CTSetupQuestion guide = track(u"a"_s, u"marker_source"_s, std::nullopt);
    // As the engine's template check writes them, and one sentence it is not known to write.
    guide.evidence = { u"Audio track"_s, u"Its name “Guide” is a Guide stem's name"_s,
        u"Holds 2 audio clip(s): Count, Intro"_s, u"Something new"_s };
    guide.whyUncertain = u"A guide track that already holds clips may be the template's own cue source, or the "
                         "lane for each song's guide stem."_s;
    guide.prompt = u"What does “Guide” do in this template?"_s;
    CTSongStructureQuestion structure = songQuestion(u"song_structure_output"_s, u"locators"_s, { option(u"locators"_s) });
    structure.prompt = u"How should this template show song structure?"_s;
    structure.options.front().label = u"Clips on “Markers”"_s;
    // A track that says nothing, with the stems no other track takes; and one of them only.
    CTSetupQuestion unnamed = track(u"b"_s, u"stem_lane"_s, std::nullopt);
    unnamed.trackName.clear();
    unnamed.stemRoles = std::vector<QString> { u"any"_s, u"percussion"_s, u"lead_vocal"_s };
    // Two roles here and one in the next question, because the card uses a different sentence for
    // several missing stems than for a single one.
    unnamed.rolesWithoutTrack = std::vector<QString> { u"percussion"_s, u"lead_vocal"_s };
    CTSetupQuestion onlyOne = unnamed;
    onlyOne.stableRef = u"c"_s;
    onlyOne.rolesWithoutTrack = std::vector<QString> { u"percussion"_s };
    // The template of MIDI tracks only: where its stems go.
    CTSongStructureQuestion placement = songQuestion(u"template_workflow_no_stem_lanes"_s, u"add_stem_tracks"_s,
        { option(u"add_stem_tracks"_s), option(u"without_stems"_s) });
    placement.prompt = u"Where should stems go in this template?"_s;
    placement.questionDescription
        = u"This template has cue and click tracks but no stem lanes. Choose how to place your stems."_s;
    placement.options[0].label = u"Add stem tracks"_s;
    placement.options[0].optionDescription
        = u"A new audio track for each kind of stem, after the template's own tracks."_s;
    placement.options[1].label = u"Build without stems"_s;
    placement.options[1].optionDescription = u"The songs' tempo, meter and sections in the template, and no stems."_s;
    const auto view = sheet({ guide, unnamed, onlyOne }, { structure, placement }, outcome);

    const QVariantMap card = view->trackCard(0);
    QStringList chips;
    // Flattens the rows, since this test is about the words and not about how the chips wrap.
    for (const QVariant& row : card.value(u"evidenceRows"_s).toList()) {
        chips += row.toStringList();
    }
    // The role the engine names in English is named as the answers name it.
    EXPECT_EQ(chips, (QStringList { u"Pista de audio"_s, u"Su nombre «Guide» es el de un stem de Guía"_s,
                         u"Tiene 2 clip(s) de audio: Count, Intro"_s, u"Something new"_s }));
    EXPECT_TRUE(card.value(u"whyUncertain"_s).toString().startsWith(u"Una pista guía"_s));
    EXPECT_EQ(card.value(u"prompt"_s), u"¿Qué hace «Guide» en esta plantilla?"_s);
    const QVariantMap song = view->songStructureCard(0);
    EXPECT_TRUE(song.value(u"prompt"_s).toString().startsWith(u"¿Cómo debe"_s));
    // The track name inside the quotes is carried over untouched while the words and the quotation
    // marks around it change.
    EXPECT_EQ(song.value(u"options"_s).toList().front().toMap().value(u"label"_s), u"Clips en «Markers»"_s);
    // The guide question has no rolesWithoutTrack, so its card has no such note.
    EXPECT_EQ(card.value(u"withoutTrack"_s), QString());

    const QVariantMap unnamedCard = view->trackCard(1);
    EXPECT_EQ(unnamedCard.value(u"trackName"_s), u"(pista sin nombre)"_s);
    // The roles are listed by their Spanish names, joined with commas. "any" is offered as a stem
    // but is not part of rolesWithoutTrack, so it is not named.
    EXPECT_EQ(unnamedCard.value(u"withoutTrack"_s),
        u"Ninguna otra pista de esta plantilla recibe estos stems: Percusión, Voz principal. Se añadirá una pista "
        "para cada tipo si esta no los recibe."_s);
    EXPECT_EQ(view->trackCard(2).value(u"withoutTrack"_s),
        u"Ninguna otra pista de esta plantilla recibe stems de Percusión: se añadirá una pista para ellos si esta no "
        "los recibe."_s);

    const QVariantMap where = view->songStructureCard(1);
    EXPECT_EQ(where.value(u"prompt"_s), u"¿Dónde deben ir los stems en esta plantilla?"_s);
    EXPECT_TRUE(where.value(u"description"_s).toString().startsWith(u"Esta plantilla tiene pistas de cues"_s));
    const QVariantList options = where.value(u"options"_s).toList();
    ASSERT_EQ(options.size(), 2);
    EXPECT_EQ(options[0].toMap().value(u"label"_s), u"Añadir pistas de stems"_s);
    // No disabledReason is set on these options, so the detail is the translated description.
    EXPECT_TRUE(options[0].toMap().value(u"detail"_s).toString().startsWith(u"Una pista de audio nueva"_s));
    EXPECT_EQ(options[1].toMap().value(u"label"_s), u"Crear sin stems"_s);
    EXPECT_TRUE(options[1].toMap().value(u"detail"_s).toString().startsWith(u"El tempo"_s));
    // Later tests must not reach the manager through the shared pointer once this function has
    // returned.
    LocalizationManager::setShared(nullptr);
}

TEST(CTSetupQuestionsView, TheAssistantBoxShowsTheQuestionOnlyWhenItHasWords)
{
    struct Case {
        std::optional<QString> prompt;
        std::optional<QString> description;
        CTAssistState state;
    };
    // The box appears as soon as the prompt or the description is not empty. Blanks are not
    // trimmed here: the prompt " " gives displayOnly, whereas showsPrompt on the card is false for
    // a blank prompt.
    const std::vector<Case> cases {
        { std::nullopt, u""_s, CTAssistState::unavailable },
        { u""_s, u"d"_s, CTAssistState::displayOnly },
        { u"p"_s, std::nullopt, CTAssistState::displayOnly },
        { u" "_s, std::nullopt, CTAssistState::displayOnly },
    };
    for (const Case& c : cases) {
        CTSetupQuestion question = track(u"a"_s, u"stem_lane"_s, std::nullopt);
        question.prompt = c.prompt;
        question.questionDescription = c.description;
        EXPECT_EQ(ctAssistState(question), c.state) << c.prompt.value_or(u"(none)"_s).toStdString();

        Outcome outcome;
        const auto view = sheet({ question }, {}, outcome);
        const QVariantMap card = view->trackCard(0);
        // A missing text and an unavailable box both come out as an empty string, so the card
        // needs no separate value for "none".
        EXPECT_EQ(card.value(u"assistPrompt"_s).toString(), c.state == CTAssistState::displayOnly ? c.prompt.value_or(QString()) : QString());
        EXPECT_EQ(card.value(u"assistDescription"_s).toString(),
            c.state == CTAssistState::displayOnly ? c.description.value_or(QString()) : QString());
    }
}

} // namespace
