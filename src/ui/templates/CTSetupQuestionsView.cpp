/*
 * Holds the answers to two lists of questions, one about tracks and one about song structure, and
 * turns them into one result. Answers live in four hashes, three keyed by a track question's
 * stableRef and one by a song question's id, so questions sharing a key would share an answer.
 * Setting questions clears the hashes, seeding fills in usable guesses, and the select and set
 * methods change single entries. Changes to the answers go through announceAnswers, which lets
 * bound readers ask for their cards again. Submitting works only once each question passes its
 * answered test; cancelling has no such condition.
 */
#include "ui/templates/CTSetupQuestionsView.h"

#include "templates/CTEngineWording.h"

#include "services/HistoryStore.h"
#include "services/L10n.h"
#include "support/text/Trim.h"

#include <QJsonValue>
#include <QPointer>
#include <QVariantList>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace {

// The function-local static is built on first use, so it exists whenever a view is constructed or
// defaults are installed. Callers get a reference, which is how setDefaultCallbacks replaces the
// shared value.
CTSetupQuestionsCallbacks& defaultCallbacks()
{
    static CTSetupQuestionsCallbacks callbacks;
    return callbacks;
}

// These strings are compared with the stored role text, while selectRole compares the enum value
// instead. Both forms must keep naming the same role, or branch targets would be kept or dropped
// at the wrong time.
const QString kBranchRole = u"inst_rack_branch"_s;
const QString kStemLane = u"stem_lane"_s;

// A question without a stemRoles list offers nothing, so the result is false for whatever code is
// passed.
bool offersStems(const CTSetupQuestion& question, const QString& stems)
{
    return question.stemRoles && std::find(question.stemRoles->begin(), question.stemRoles->end(), stems)
        != question.stemRoles->end();
}

// A stem lane whose question offers stems is answered with one of them.
bool asksForStems(const CTSetupQuestion& question, const QString& role)
{
    return role == kStemLane && question.stemRoles && !question.stemRoles->empty();
}

// The option a stored choice may name: executable, not terminal, the same choice.
bool isChoosable(const CTSongStructureOption& option)
{
    return option.executable && !option.terminal;
}

// Looks for the choice among options that pass isChoosable, so a stored choice naming a disabled
// or terminal option counts as no answer. The same test decides whether a default may be seeded.
bool offersChoice(const CTSongStructureQuestion& question, const QString& choice)
{
    return std::any_of(question.options.begin(), question.options.end(),
        [&](const CTSongStructureOption& option) { return option.choice == choice && isChoosable(option); });
}

// Folds a missing text and an empty one into the same empty string, so callers need no optional
// handling.
QString nonEmptyOr(const std::optional<QString>& text)
{
    return text && !text->isEmpty() ? *text : QString();
}

} // namespace

// Either text is enough for the box to be shown. trackCard fills the two assist texts only when
// this returns displayOnly.
CTAssistState ctAssistState(const CTSetupQuestion& question)
{
    return eitherTextNonEmpty(question.prompt, question.questionDescription) ? CTAssistState::displayOnly
                                                                             : CTAssistState::unavailable;
}

// Copies the defaults as they are at this moment. A later setDefaultCallbacks does not reach views
// that already exist; those change only through setCallbacks.
CTSetupQuestionsView::CTSetupQuestionsView(QObject* parent)
    : QObject(parent)
    , m_callbacks(defaultCallbacks())
{
}

void CTSetupQuestionsView::setDefaultCallbacks(CTSetupQuestionsCallbacks callbacks)
{
    defaultCallbacks() = std::move(callbacks);
}

void CTSetupQuestionsView::setCallbacks(CTSetupQuestionsCallbacks callbacks)
{
    m_callbacks = std::move(callbacks);
}

void CTSetupQuestionsView::setScreen(const Screen& screen)
{
    // Stored before setQuestions runs, because questionsChanged is also the notifier of the screen
    // property and a handler reading it must find the new value.
    m_screen = screen;
    setQuestions(screen.templateID(), screen.planTitle(), screen.questions(), screen.songStructureQuestions());
}

void CTSetupQuestionsView::setQuestions(QString templateID, QString planTitle, std::vector<CTSetupQuestion> questions,
    std::vector<CTSongStructureQuestion> songStructureQuestions)
{
    // New questions are a new sheet: the answers start empty.
    m_templateID = std::move(templateID);
    // All questions are replaced and all four answer hashes cleared before the first signal, so a
    // handler never sees new questions beside old answers.
    m_planTitle = std::move(planTitle);
    m_questions = std::move(questions);
    m_songQuestions = std::move(songStructureQuestions);
    m_selectedRoles.clear();
    m_branchTargets.clear();
    m_selectedStems.clear();
    m_selectedChoices.clear();
    Q_EMIT questionsChanged();
    // Needed besides questionsChanged: canContinue and answeredSummary depend on the questions
    // too, but their bindings listen only to answersChanged.
    announceAnswers();
}

bool CTSetupQuestionsView::setQuestionsFromJson(const QString& templateID, const QString& planTitle,
    const QVariantList& questions, const QVariantList& songStructureQuestions)
{
    // Decoding goes into local lists first. If the third of three questions throws, setQuestions
    // is never reached and the current questions and answers stay as they were.
    std::vector<CTSetupQuestion> tracks;
    std::vector<CTSongStructureQuestion> songs;
    try {
        for (const QVariant& question : questions) {
            tracks.push_back(cvl::json::decode<CTSetupQuestion>(QJsonValue::fromVariant(question)));
        }
        for (const QVariant& question : songStructureQuestions) {
            songs.push_back(cvl::json::decode<CTSongStructureQuestion>(QJsonValue::fromVariant(question)));
        }
    } catch (const std::exception& error) {
        qWarning("Setup questions that do not decode: %s", error.what());
        return false;
    }
    setQuestions(templateID, planTitle, std::move(tracks), std::move(songs));
    return true;
}

void CTSetupQuestionsView::announceAnswers()
{
    // Raised before the signal, so bindings that run from answersChanged read the new number and
    // call the card readers again.
    ++m_revision;
    Q_EMIT answersChanged();
}

void CTSetupQuestionsView::seedInitialSelections()
{
    for (const CTSetupQuestion& question : m_questions) {
        // A role already chosen skips the whole question, stems included, so seeding again does
        // not overwrite what the user picked.
        if (m_selectedRoles.contains(question.stableRef)) {
            continue;
        }
        // The branch role needs a branch name that only the user can give.
        if (question.currentBestGuessRole != kBranchRole && question.allowsRole(question.currentBestGuessRole)) {
            m_selectedRoles.insert(question.stableRef, question.currentBestGuessRole);
        }
        // Stems are seeded independently of the role. If the guessed role was not usable, the stem
        // guess still waits here, and it counts once the stem lane is chosen.
        if (!m_selectedStems.contains(question.stableRef) && question.bestGuessStems
            && offersStems(question, *question.bestGuessStems)) {
            m_selectedStems.insert(question.stableRef, *question.bestGuessStems);
        }
    }
    for (const CTSongStructureQuestion& question : m_songQuestions) {
        if (m_selectedChoices.contains(question.id)) {
            continue;
        }
        // A default that is disabled, terminal or not among the options is ignored, leaving the
        // question unanswered for the user.
        if (question.defaultChoice && offersChoice(question, *question.defaultChoice)) {
            m_selectedChoices.insert(question.id, *question.defaultChoice);
        }
    }
    announceAnswers();
}

bool CTSetupQuestionsView::hasBranchTarget(const CTSetupQuestion& question) const
{
    const auto found = m_branchTargets.constFind(question.stableRef);
    // A name made only of spaces counts as missing, which matches makeAnswer trimming the text
    // before handing it over.
    return found != m_branchTargets.constEnd() && !cvl::text::isBlank(*found);
}

bool CTSetupQuestionsView::hasStems(const CTSetupQuestion& question) const
{
    const auto found = m_selectedStems.constFind(question.stableRef);
    // The stored code is checked against the question again instead of being trusted for merely
    // being present.
    return found != m_selectedStems.constEnd() && offersStems(question, *found);
}

// A track question needs a stored, non-empty role that the question allows. Two roles need more: a
// stem lane with stems on offer needs one of them, and the branch role needs a name that is not
// blank. For example, a stem lane whose question has an empty stemRoles list is complete with the
// role alone.
bool CTSetupQuestionsView::isTrackQuestionAnswered(const CTSetupQuestion& question) const
{
    const auto found = m_selectedRoles.constFind(question.stableRef);
    if (found == m_selectedRoles.constEnd() || found->isEmpty() || !question.allowsRole(*found)) {
        return false;
    }
    if (asksForStems(question, *found)) {
        return hasStems(question);
    }
    return *found != kBranchRole || hasBranchTarget(question);
}

bool CTSetupQuestionsView::isSongStructureQuestionAnswered(const CTSongStructureQuestion& question) const
{
    const auto found = m_selectedChoices.constFind(question.id);
    return found != m_selectedChoices.constEnd() && !cvl::text::isBlank(*found) && offersChoice(question, *found);
}

// std::all_of is true for an empty list, so a sheet without questions of one kind depends on the
// other kind alone, and a sheet with none at all can continue at once.
bool CTSetupQuestionsView::canContinue() const
{
    return std::all_of(m_questions.begin(), m_questions.end(),
               [this](const CTSetupQuestion& question) { return isTrackQuestionAnswered(question); })
        && std::all_of(m_songQuestions.begin(), m_songQuestions.end(),
            [this](const CTSongStructureQuestion& question) { return isSongStructureQuestionAnswered(question); });
}

QString CTSetupQuestionsView::answeredSummary() const
{
    // Counts with the same tests canContinue uses, so the text and the button agree. With three
    // track and two song questions, of which one each is answered, the numbers passed are 2 and 5.
    const auto answeredTracks = std::count_if(m_questions.begin(), m_questions.end(),
        [this](const CTSetupQuestion& question) { return isTrackQuestionAnswered(question); });
    const auto answeredSongs = std::count_if(m_songQuestions.begin(), m_songQuestions.end(),
        [this](const CTSongStructureQuestion& question) { return isSongStructureQuestionAnswered(question); });
    return L10n::format(u"ct.setup_questions.answered_count"_s, static_cast<qint64>(answeredTracks + answeredSongs),
        static_cast<qint64>(totalQuestionCount()));
}

// Gives nothing when no allowed role is stored, but does not check that the answer is complete: a
// branch role without a name still yields an answer. submit therefore calls canContinue first.
std::optional<CTSetupAnswer> CTSetupQuestionsView::makeAnswer(const CTSetupQuestion& question) const
{
    const auto found = m_selectedRoles.constFind(question.stableRef);
    if (found == m_selectedRoles.constEnd() || !question.allowsRole(*found)) {
        return std::nullopt;
    }
    CTSetupAnswer answer { question.stableRef, *found, std::nullopt, std::nullopt };
    // Stems go along only with the stem lane role. A stem choice left over from before the user
    // switched to another role stays out of the answer.
    if (asksForStems(question, *found) && hasStems(question)) {
        answer.stems = m_selectedStems.value(question.stableRef);
    }
    if (*found == kBranchRole) {
        const auto target = m_branchTargets.constFind(question.stableRef);
        if (target != m_branchTargets.constEnd()) {
            answer.branchTarget = cvl::text::trimmed(*target);
        }
    }
    return answer;
}

// Stores the role without asking whether the question allows it; selectRoleAt makes that check for
// the look. A role stored here that is not allowed would leave the question unanswered.
void CTSetupQuestionsView::selectRole(CTHandlerRole role, const CTSetupQuestion& question)
{
    m_selectedRoles.insert(question.stableRef, rawValue(role));
    // Leaving the branch role forgets its name, so coming back starts with an empty field.
    // Selected stems are kept, so returning to the stem lane restores the earlier choice.
    if (role != CTHandlerRole::instRackBranch) {
        m_branchTargets.remove(question.stableRef);
    }
    announceAnswers();
}

void CTSetupQuestionsView::selectOption(const CTSongStructureOption& option, const CTSongStructureQuestion& question)
{
    // A terminal option is a way out, not an answer: it is never stored. The return matters
    // because the cancel callback may have destroyed this object, so no member may be touched
    // afterwards.
    if (option.terminal) {
        cancel();
        return;
    }
    m_selectedChoices.insert(question.id, option.choice);
    announceAnswers();
}

void CTSetupQuestionsView::setBranchTarget(const CTSetupQuestion& question, const QString& text)
{
    // Unchanged text raises no signal. The contains test is needed because value() gives an empty
    // string for a missing key too: without it, setting an empty name for the first time would
    // look like no change.
    if (m_branchTargets.value(question.stableRef) == text && m_branchTargets.contains(question.stableRef)) {
        return;
    }
    m_branchTargets.insert(question.stableRef, text);
    announceAnswers();
}

void CTSetupQuestionsView::selectStems(const QString& stems, const CTSetupQuestion& question)
{
    if (!offersStems(question, stems)) {
        return;
    }
    // A stem row is the stem lane's answer: choosing it chooses the lane.
    if (question.allowsRole(kStemLane)) {
        m_selectedRoles.insert(question.stableRef, kStemLane);
        m_branchTargets.remove(question.stableRef);
    }
    m_selectedStems.insert(question.stableRef, stems);
    announceAnswers();
}

void CTSetupQuestionsView::submit()
{
    if (!canContinue()) {
        return;
    }
    // The answers are gathered in a local value before any callback runs, so they do not depend on
    // this object surviving the call. They follow the order of the questions, not the order in
    // which the user answered.
    CTSetupGateAnswers answers;
    for (const CTSetupQuestion& question : m_questions) {
        if (auto answer = makeAnswer(question)) {
            answers.setupAnswers.push_back(std::move(*answer));
        }
    }
    for (const CTSongStructureQuestion& question : m_songQuestions) {
        if (isSongStructureQuestionAnswered(question)) {
            answers.songStructureAnswers.push_back({ question.id, m_selectedChoices.value(question.id) });
        }
    }
    // The presenter may end the sheet from inside its callback.
    const QPointer self(this);
    // The function is copied out of the member first. If the callback destroys the view or
    // replaces its callbacks, the function being run stays alive until it returns.
    if (const auto onSubmit = m_callbacks.onSubmit) {
        onSubmit(answers);
    }
    // QPointer turns null when the object is destroyed, so the signal is emitted only if the view
    // outlived its callback.
    if (self) {
        Q_EMIT submitted();
    }
}

void CTSetupQuestionsView::cancel()
{
    // Same protection as in submit: a guarded pointer and a local copy of the callback, since the
    // presenter may destroy the view while it runs.
    const QPointer self(this);
    if (const auto onCancel = m_callbacks.onCancel) {
        onCancel();
    }
    if (self) {
        Q_EMIT cancelled();
    }
}

// ---- The look's readers ----

QString CTSetupQuestionsView::roleDisplayName(CTHandlerRole role)
{
    // There is no default case, so compilers that warn about unhandled enum values can point here
    // when a role is added. A value outside the enum falls through to an empty string.
    switch (role) {
    case CTHandlerRole::drumRackKey:
        return L10n::string(u"ct.role.drum_rack_key"_s);
    case CTHandlerRole::keyFollower:
        return L10n::string(u"ct.role.key_follower"_s);
    case CTHandlerRole::synthKey:
        return L10n::string(u"ct.role.synth_key"_s);
    case CTHandlerRole::instRackBranch:
        return L10n::string(u"ct.role.inst_rack_branch"_s);
    case CTHandlerRole::stemLane:
        return L10n::string(u"ct.role.stem_lane"_s);
    case CTHandlerRole::markerSource:
        return L10n::string(u"ct.role.marker_source"_s);
    }
    return {};
}

QString CTSetupQuestionsView::roleDescription(CTHandlerRole role)
{
    // Must cover the same roles as roleDisplayName, since trackCard asks both for each row.
    switch (role) {
    case CTHandlerRole::drumRackKey:
        return L10n::string(u"ct.role.drum_rack_key.description"_s);
    case CTHandlerRole::keyFollower:
        return L10n::string(u"ct.role.key_follower.description"_s);
    case CTHandlerRole::synthKey:
        return L10n::string(u"ct.role.synth_key.description"_s);
    case CTHandlerRole::instRackBranch:
        return L10n::string(u"ct.role.inst_rack_branch.description"_s);
    case CTHandlerRole::stemLane:
        return L10n::string(u"ct.role.stem_lane.description"_s);
    case CTHandlerRole::markerSource:
        return L10n::string(u"ct.role.marker_source.description"_s);
    }
    return {};
}

QString CTSetupQuestionsView::bestGuessName(const QString& currentBestGuessRole)
{
    if (const auto role = ctHandlerRoleFromRawValue(currentBestGuessRole)) {
        return roleDisplayName(*role);
    }
    // Reached when the text is no known role: "some_new_role" becomes "some new role". The copy is
    // needed because replace changes the string in place.
    QString name = currentBestGuessRole;
    return name.replace(u'_', u' ');
}

QString CTSetupQuestionsView::stemsDisplayName(const QString& stems)
{
    return ctStemsDisplayName(stems);
}

QString CTSetupQuestionsView::questionNumber(int number)
{
    return QString::number(number).rightJustified(2, u'0');
}

namespace {

// The stems a stem lane may take, as rows: each with its name, chosen or not, and the engine's guess.
QVariantList stemRows(const CTSetupQuestion& question, const QString& selected)
{
    QVariantList rows;
    if (!question.stemRoles) {
        return rows;
    }
    for (const QString& stems : *question.stemRoles) {
        // bestGuessStems is optional, and a missing value equals no string, so without a guess no
        // row is marked.
        rows.append(QVariantMap { { u"code"_s, stems }, { u"title"_s, CTSetupQuestionsView::stemsDisplayName(stems) },
            { u"selected"_s, stems == selected }, { u"bestGuess"_s, stems == question.bestGuessStems } });
    }
    return rows;
}

// The stems no track of the template takes, named in the screen's language: a track is added for
// them unless this one takes them.
QString rolesWithoutTrackNote(const CTSetupQuestion& question)
{
    if (!question.rolesWithoutTrack || question.rolesWithoutTrack->empty()) {
        return {};
    }
    QStringList names;
    for (const QString& code : *question.rolesWithoutTrack) {
        names.append(CTSetupQuestionsView::stemsDisplayName(code));
    }
    // The number of names picks the plural form, while the joined names fill the text. The
    // separator is a localized string as well.
    return L10n::plural(u"ct_questions.stems.without_track"_s, static_cast<qint64>(names.size()),
        names.join(L10n::string(u"ct_questions.stems.list_separator"_s)));
}

} // namespace

// Builds a fresh snapshot on each call, and an index out of range gives an empty map. The revision
// argument is not read: passing it makes a binding depend on it and so run again after an answer
// changes.
QVariantMap CTSetupQuestionsView::trackCard(int index, int /*revision*/) const
{
    if (index < 0 || index >= questionCount()) {
        return {};
    }
    const CTSetupQuestion& question = m_questions[static_cast<size_t>(index)];
    // An unanswered question gives an empty string here, which matches neither the branch role nor
    // the stem lane, so both extra inputs stay hidden.
    const QString selected = m_selectedRoles.value(question.stableRef);

    QVariantList roles;
    for (CTHandlerRole role : question.allowedHandlerRoles()) {
        roles.append(QVariantMap { { u"raw"_s, rawValue(role) }, { u"title"_s, roleDisplayName(role) },
            { u"description"_s, roleDescription(role) }, { u"selected"_s, rawValue(role) == selected },
            { u"bestGuess"_s, rawValue(role) == question.currentBestGuessRole } });
    }
    // Evidence chips, three to a row.
    QVariantList evidenceRows;
    // Seven entries give rows of 3, 3 and 1: the inner bound is the smaller of start + 3 and the
    // size, which keeps the last row from reading past the end.
    for (size_t start = 0; start < question.evidence.size(); start += 3) {
        QStringList row;
        for (size_t i = start; i < std::min(start + 3, question.evidence.size()); ++i) {
            row.append(ctLocalizedEngineText(question.evidence[i]));
        }
        evidenceRows.append(row);
    }
    // Trimmed before localizing, so surrounding spaces do not reach the wording lookup. A missing
    // text becomes an empty one.
    const QString prompt = ctLocalizedEngineText(cvl::text::trimmed(question.prompt.value_or(QString())));
    const QString description
        = ctLocalizedEngineText(cvl::text::trimmed(question.questionDescription.value_or(QString())));
    const bool displayOnly = ctAssistState(question) == CTAssistState::displayOnly;

    return {
        { u"stableRef"_s, question.stableRef },
        { u"number"_s, questionNumber(index + 1) },
        { u"trackName"_s,
            question.trackName.isEmpty() ? L10n::string(u"ct_questions.unnamed_track"_s) : question.trackName },
        { u"bestGuessName"_s, bestGuessName(question.currentBestGuessRole) },
        { u"answered"_s, isTrackQuestionAnswered(question) },
        { u"showsPrompt"_s,
            eitherTextNonEmpty(question.prompt, question.questionDescription)
                && (!prompt.isEmpty() || !description.isEmpty()) },
        { u"prompt"_s, prompt },
        { u"description"_s, description },
        { u"whyUncertain"_s, ctLocalizedEngineText(question.whyUncertain) },
        { u"withoutTrack"_s, rolesWithoutTrackNote(question) },
        { u"evidenceRows"_s, evidenceRows },
        { u"roles"_s, roles },
        { u"showsStems"_s, asksForStems(question, selected) },
        { u"stems"_s, stemRows(question, m_selectedStems.value(question.stableRef)) },
        { u"showsBranchTarget"_s, selected == kBranchRole },
        { u"branchTarget"_s, m_branchTargets.value(question.stableRef) },
        { u"hasBranchTarget"_s, hasBranchTarget(question) },
        // The assistant box: the untrimmed texts, each only when present and not empty.
        { u"assistPrompt"_s, displayOnly ? ctLocalizedEngineText(nonEmptyOr(question.prompt)) : QString() },
        { u"assistDescription"_s,
            displayOnly ? ctLocalizedEngineText(nonEmptyOr(question.questionDescription)) : QString() },
    };
}

QVariantMap CTSetupQuestionsView::songStructureCard(int index, int /*revision*/) const
{
    if (index < 0 || index >= songStructureQuestionCount()) {
        return {};
    }
    const CTSongStructureQuestion& question = m_songQuestions[static_cast<size_t>(index)];
    const QString selected = m_selectedChoices.value(question.id);
    QVariantList options;
    // Walks by position because each row carries its place in question.options, which
    // selectOptionAt expects back. If the second of three options has an empty choice and is
    // skipped, the rows carry 0 and 2, not 0 and 1.
    for (size_t i = 0; i < question.options.size(); ++i) {
        const CTSongStructureOption& option = question.options[i];
        if (option.choice.isEmpty()) {
            continue;
        }
        // An option that cannot be chosen says why, when it can; else what it is.
        const QString detail = !option.executable && option.disabledReason && !option.disabledReason->isEmpty()
            ? *option.disabledReason
            : nonEmptyOr(option.optionDescription);
        options.append(QVariantMap { { u"index"_s, static_cast<int>(i) }, { u"label"_s, ctLocalizedEngineText(option.label) },
            { u"detail"_s, ctLocalizedEngineText(detail) }, { u"executable"_s, option.executable },
            { u"selected"_s, option.choice == selected } });
    }
    // Numbering carries on after the track questions: with three of them, the first song card has
    // index 0 and shows 0 + 1 + 3, printed as "04".
    return {
        { u"id"_s, question.id },
        { u"number"_s, questionNumber(index + 1 + questionCount()) },
        { u"prompt"_s, ctLocalizedEngineText(question.prompt) },
        { u"description"_s, ctLocalizedEngineText(question.questionDescription) },
        { u"answered"_s, isSongStructureQuestionAnswered(question) },
        { u"options"_s, options },
    };
}

void CTSetupQuestionsView::selectRoleAt(int questionIndex, const QString& rawRole)
{
    // Text that names no known role gives no value, and the call is then ignored just like an
    // index out of range.
    const auto role = ctHandlerRoleFromRawValue(rawRole);
    if (questionIndex < 0 || questionIndex >= questionCount() || !role) {
        return;
    }
    const CTSetupQuestion& question = m_questions[static_cast<size_t>(questionIndex)];
    // Only the rows of allowed roles exist.
    if (question.allowsRole(rawRole)) {
        selectRole(*role, question);
    }
}

void CTSetupQuestionsView::selectStemsAt(int questionIndex, const QString& stems)
{
    // Only the index is checked here; selectStems itself ignores a code the question does not
    // offer.
    if (questionIndex >= 0 && questionIndex < questionCount()) {
        selectStems(stems, m_questions[static_cast<size_t>(questionIndex)]);
    }
}

void CTSetupQuestionsView::setBranchTargetAt(int questionIndex, const QString& text)
{
    // The text is stored as typed, spaces included, so the field reads back what the user entered.
    // Trimming waits until makeAnswer.
    if (questionIndex >= 0 && questionIndex < questionCount()) {
        setBranchTarget(m_questions[static_cast<size_t>(questionIndex)], text);
    }
}

void CTSetupQuestionsView::selectOptionAt(int questionIndex, int optionIndex)
{
    if (questionIndex < 0 || questionIndex >= songStructureQuestionCount()) {
        return;
    }
    const CTSongStructureQuestion& question = m_songQuestions[static_cast<size_t>(questionIndex)];
    // The position counts all options, including those songStructureCard leaves out, so it is
    // compared with the full list.
    if (optionIndex < 0 || optionIndex >= static_cast<int>(question.options.size())) {
        return;
    }
    const CTSongStructureOption& option = question.options[static_cast<size_t>(optionIndex)];
    // A row that is not executable is not a button.
    if (option.executable && !option.choice.isEmpty()) {
        selectOption(option, question);
    }
}
