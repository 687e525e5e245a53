// The screen's set-up, its derived values and its answers to the view model's questions.

#include "GenerateTestSupport.h"
#include "../common/LookAcrossSizes.h"

#include <QMetaProperty>
#include <QSignalSpy>

#include <set>

namespace generate_test {
namespace {

// The screen's properties that announce changes: after an action, which notify signals were
// emitted and which properties changed their value without their own signal.
class PropertyWatch {
public:
    // A part the screen did not build (null) has nothing to watch.
    explicit PropertyWatch(QObject* object)
        : m_object(object)
    {
        // With no object the lists stay empty, so emitted() and silentChanges() return nothing and
        // the null pointer is never read.
        if (object == nullptr) {
            return;
        }
        const QMetaObject* meta = object->metaObject();
        // Starting at the offset leaves out inherited properties such as QObject's objectName and
        // covers only those the object's own class declares.
        for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
            const QMetaProperty property = meta->property(i);
            // A property without a notify signal has no way to announce a change, so it cannot be
            // judged here.
            if (!property.hasNotifySignal()) {
                continue;
            }
            // The value is read now, as the "before" of the comparison. Build the watch once the
            // screen has settled and before the action, or the set-up's own changes count as the
            // action's.
            m_properties.push_back({ property, property.read(object) });
            const std::string signal = property.notifySignal().name().toStdString();
            // Several properties may share one signal. One spy per signal name is enough, and
            // silentChanges() finds it again under the same name.
            if (m_spies.find(signal) == m_spies.end()) {
                m_spies.emplace(signal, std::make_unique<QSignalSpy>(object, property.notifySignal()));
            }
        }
    }

    [[nodiscard]] std::set<std::string> emitted() const
    {
        std::set<std::string> names;
        for (const auto& [name, spy] : m_spies) {
            // How often a signal fired does not matter, only whether it did, so an action that
            // announces its group twice gives the same set as one that does so once.
            if (!spy->isEmpty()) {
                names.insert(name);
            }
        }
        return names;
    }

    // "property (signal)" for each property whose value moved while its signal stayed silent.
    [[nodiscard]] QStringList silentChanges() const
    {
        QStringList silent;
        for (const auto& [property, before] : m_properties) {
            const std::string signal = property.notifySignal().name().toStdString();
            // The value is read afresh from the object, which therefore has to be alive still. A
            // value that moved and came back is not reported, nor is a signal without a change;
            // only a value that now differs while its spy is empty. One emission during the action
            // is enough to clear every property sharing that signal.
            if (property.read(m_object) != before && m_spies.at(signal)->isEmpty()) {
                silent.append(u"%1 (%2)"_s.arg(QString::fromLatin1(property.name()), QString::fromStdString(signal)));
            }
        }
        return silent;
    }

private:
    QObject* m_object;
    std::vector<std::pair<QMetaProperty, QVariant>> m_properties;
    std::map<std::string, std::unique_ptr<QSignalSpy>> m_spies;
};

class GenerateViewStateTest : public GenerateFixture { };

// The screen's cards, by the name of the screen's property that holds each.
constexpr const char* kCards[] = { "options", "header", "folders", "project", "templateCard", "setupBlock", "questions" };

TEST_F(GenerateViewStateTest, APlanScreenAndAManualScreenCarryTheirIdentityAndDefaults)
{
    // This reference, and the blank song taken from it, are valid only until planView() below
    // replaces the screen, so all manual checks come first.
    GenerateView& manual = manualView();
    EXPECT_EQ(manual.serviceTypeID(), u"manual"_s);
    EXPECT_EQ(manual.planID(), u"manual"_s);
    EXPECT_TRUE(manual.planTitle().isEmpty());
    EXPECT_TRUE(manual.planDates().isEmpty());
    EXPECT_TRUE(manual.isManualMode());
    EXPECT_EQ(manual.planSongTaskID(), u"manual|manual"_s);
    ASSERT_NE(manual.manual(), nullptr);
    const ManualSong& blank = manual.manual()->editingSong();
    EXPECT_TRUE(blank.title.isEmpty());
    EXPECT_EQ(blank.key, u"C"_s);
    EXPECT_EQ(blank.bpm, 120);
    EXPECT_EQ(blank.timeSignature, u"4/4"_s);
    EXPECT_FALSE(blank.stemOverride);
    EXPECT_EQ(blank.stemDecision, SongStemDecision::needsReview());
    // Two default songs differ in their id although all else is equal, so songs added one after
    // the other can be told apart.
    EXPECT_NE(GenerateManualSet::defaultManualSong().id, GenerateManualSet::defaultManualSong().id);

    GenerateView& plan = planView();
    EXPECT_FALSE(plan.isManualMode());
    // The id joins service type and plan, so "st-1" and "plan-9" give "st-1|plan-9"; a manual set
    // uses "manual" for both halves.
    EXPECT_EQ(plan.planSongTaskID(), u"st-1|plan-9"_s);
    EXPECT_NE(plan.plan(), nullptr);
    EXPECT_EQ(plan.manual(), nullptr) << "a plan's screen builds no hand-entered set";
    EXPECT_TRUE(plan.options()->includeStems());
    EXPECT_TRUE(plan.options()->useWhisperLabels());
    EXPECT_EQ(plan.options()->markerMode(), GenerationMarkerMode::regular);
}

TEST_F(GenerateViewStateTest, TheGuideLanguageIsReadFromAndWrittenToThePreference)
{
    // The stored code is matched exactly: "PT" in capitals and the unlisted "fr" both fall back to
    // English, just as a missing value does.
    const struct {
        std::optional<QString> stored;
        GuideLanguage expected;
    } cases[] = {
        { u"pt"_s, GuideLanguage::portuguese },
        { u"es"_s, GuideLanguage::spanish },
        { std::nullopt, GuideLanguage::english },
        { u"PT"_s, GuideLanguage::english },
        { u"fr"_s, GuideLanguage::english },
    };
    for (const auto& c : cases) {
        if (c.stored) {
            m_defaults.setString(GenerateOptions::kGuideLanguageKey, *c.stored);
        } else {
            // The preferences last across the cases, so the key has to be removed here; otherwise
            // "es" from the case before would still be read and the missing value would go
            // untested.
            m_defaults.remove(GenerateOptions::kGuideLanguageKey);
        }
        EXPECT_EQ(planView().options()->guideLanguage(), c.expected) << c.stored.value_or(u"<none>"_s).toStdString();
    }
    // Written on a plan's screen and read back on a manual one, which shows that the preference
    // belongs to the app and not to one kind of screen.
    planView().options()->setGuideLanguage(GuideLanguage::spanish);
    EXPECT_EQ(m_defaults.stringValue(GenerateOptions::kGuideLanguageKey), u"es"_s);
    EXPECT_EQ(manualView().options()->guideLanguage(), GuideLanguage::spanish);
}

// The marker mode and the label source are kept as the guide language is: "Generate Again" comes
// back to a screen built afresh (the finished job is gone by then), as a restart does.
TEST_F(GenerateViewStateTest, TheMarkerModeAndLabelSourceOutliveTheScreen)
{
    GenerateView& first = planView();
    first.options()->setMarkerMode(GenerationMarkerMode::off);
    first.options()->setUseWhisperLabels(false);
    EXPECT_EQ(m_defaults.stringValue(GenerateOptions::kMarkerModeKey), u"off"_s);
    EXPECT_EQ(m_defaults.stringValue(GenerateOptions::kLabelSourceKey), u"pco"_s);

    // This destroys the first screen, so what the new one shows can only have come from the stored
    // preferences.
    GenerateView& again = planView();
    EXPECT_EQ(again.options()->markerMode(), GenerationMarkerMode::off);
    EXPECT_FALSE(again.options()->useWhisperLabels());
    // A load of the plan's songs keeps them too.
    fetchAnswer = { planSong(u"Holy"_s, u"G"_s, 72) };
    load(again);
    EXPECT_EQ(again.options()->markerMode(), GenerationMarkerMode::off);
    EXPECT_FALSE(again.options()->useWhisperLabels());
    EXPECT_EQ(manualView().options()->markerMode(), GenerationMarkerMode::off);

    // What cannot be read gives the defaults.
    m_defaults.setString(GenerateOptions::kMarkerModeKey, u"loud"_s);
    // The label source is kept as text, such as "pco" above. A bool under the same key stands for
    // a value of the wrong type, while "loud" above is text that names no mode.
    m_defaults.setBool(GenerateOptions::kLabelSourceKey, true);
    EXPECT_EQ(planView().options()->markerMode(), GenerationMarkerMode::regular);
    EXPECT_TRUE(planView().options()->useWhisperLabels());
}

// The options card says what the build will do: the Live version it builds for (the app's one
// setting, changed here or in Settings), AbleSet Sections written as AbleSet Locators in a Live 10
// set, and the time the guide takes only when the guide is listened to.
TEST_F(GenerateViewStateTest, TheOptionsSayWhatTheBuildWillDo)
{
    GenerateView& view = planView();
    GenerateOptions& options = *view.options();
    // The version is set on the app state, not on the card, so this spy proves that the open card
    // passes on a change made elsewhere. At least one signal is asked for, not an exact number.
    QSignalSpy changes(&options, &GenerateOptions::changed);
    m_app->setAbletonVersion(AbletonVersion::v11);
    EXPECT_EQ(options.liveVersionText(), u"11"_s);
    EXPECT_GE(changes.size(), 1);
    options.setLiveVersionText(u"10"_s);
    EXPECT_EQ(m_app->abletonVersion(), AbletonVersion::v10);
    // A text that names no supported version is ignored, so the version chosen just before, 10,
    // stays.
    options.setLiveVersionText(u"9"_s);
    EXPECT_EQ(m_app->abletonVersion(), AbletonVersion::v10);

    struct Case {
        GenerationMarkerMode mode;
        AbletonVersion live;
        bool noted;
    };
    // The first case is the only one with a note. The second changes just the Live version and the
    // third just the marker mode, so each of the two conditions is shown to be needed.
    for (const Case& c : { Case { GenerationMarkerMode::sections, AbletonVersion::v10, true },
             Case { GenerationMarkerMode::sections, AbletonVersion::v11, false },
             Case { GenerationMarkerMode::ableset, AbletonVersion::v10, false } }) {
        SCOPED_TRACE(rawValue(c.mode).toStdString() + " Live " + rawValue(c.live).toStdString());
        options.setMarkerMode(c.mode);
        m_app->setAbletonVersion(c.live);
        EXPECT_EQ(options.markerModeNote(),
            c.noted ? L10n::string(u"generate.options.markers.sections.live10_note"_s) : QString());
    }

    // Listening needs both a marker mode other than off and the guide as label source. Each
    // condition is taken away in turn, and the mode is put back to regular in between so that the
    // last check depends on the label source alone.
    options.setUseWhisperLabels(true);
    options.setMarkerMode(GenerationMarkerMode::regular);
    EXPECT_TRUE(options.listensToGuide());
    options.setMarkerMode(GenerationMarkerMode::off);
    EXPECT_FALSE(options.listensToGuide()) << "markers off: the guide is not listened to";
    options.setMarkerMode(GenerationMarkerMode::regular);
    options.setUseWhisperLabels(false);
    EXPECT_FALSE(options.listensToGuide());
}

// The engine asks in English and counts the songs; the screen asks in its own language and names
// them.
TEST_F(GenerateViewStateTest, ThePartialStemsQuestionNamesTheSongsInTheScreensLanguage)
{
    for (const QString& language : { u"en"_s, u"es"_s }) {
        SCOPED_TRACE(language.toStdString());
        // The guard needs a name: an unnamed temporary would end with this statement, before the
        // screen below is built and its texts are read.
        const cvl::test::ui::InterfaceLanguage shown(language);
        GenerateView& view = planView();
        m_flow.confirmation = PartialStemsConfirmationState { u"Some songs have no stems."_s,
            u"No stems were found for 2 of 3 songs. Continue without them?"_s,
            { u"Goodness of God"_s, u"Firm Foundation"_s } };
        EXPECT_EQ(view.questions()->partialStemsTitle(), language == u"en"_s ? u"Some songs have no stems"_s
                                                                : u"Algunas canciones no tienen stems"_s);
        const QString message = view.questions()->partialStemsMessage();
        EXPECT_TRUE(message.contains(u"Goodness of God"_s) && message.contains(u"Firm Foundation"_s))
            << message.toStdString();
        // The engine's sentence carries the count "2 of 3", so finding it here would mean that its
        // English text had slipped into the screen's own message.
        EXPECT_FALSE(message.contains(u"2 of 3"_s)) << message.toStdString();
        EXPECT_TRUE(message.startsWith(language == u"en"_s ? u"No stems were found for these songs"_s
                                                           : u"No se encontraron stems para estas canciones"_s))
            << message.toStdString();
        // Without the names, the engine's own words are all there is.
        m_flow.confirmation->skippedSongs.clear();
        EXPECT_EQ(view.questions()->partialStemsMessage(), u"No stems were found for 2 of 3 songs. Continue without them?"_s);
        // The flow outlives the screen, so the question is withdrawn before the next pass builds a
        // screen in the other language.
        m_flow.confirmation.reset();
    }
}

TEST_F(GenerateViewStateTest, OutputFolderTextsFollowTheManagersDisplayState)
{
    GenerateView& view = planView();
    EXPECT_TRUE(view.folders()->needsFolderSelection());
    EXPECT_FALSE(view.folders()->isUsingDefaultOutputFolder());
    EXPECT_EQ(view.folders()->displayedOutputPath(), u"No folder selected"_s);
    EXPECT_EQ(view.folders()->folderButtonTitle(), u"Choose Folder"_s);
    EXPECT_EQ(view.folders()->outputFolderNote(), u"Choose where Corvalune should save your Ableton project."_s);

    // The folder is chosen while the same screen stays open, so the checks below show that its
    // texts follow the manager without being rebuilt.
    const QString chosen = setOutputFolder();
    EXPECT_FALSE(view.folders()->needsFolderSelection());
    EXPECT_FALSE(view.folders()->isUsingDefaultOutputFolder());
    EXPECT_EQ(view.folders()->displayedOutputPath(), chosen);
    EXPECT_EQ(view.folders()->folderButtonTitle(), u"Change Folder"_s);
    EXPECT_EQ(view.folders()->outputFolderNote(), u"Projects are saved in the folder you chose."_s);
}

TEST_F(GenerateViewStateTest, TheEngineStatusFollowsTheLifecycle)
{
    using State = EngineStatus::EngineLifecycleState;
    // QColor equality compares the stored components, so the header has to use these very shades
    // and not merely similar ones.
    const QColor red = QColor::fromRgbF(1.0F, 0.35F, 0.35F);
    const QColor amber = QColor::fromRgbF(1.0F, 0.722F, 0.192F);
    const QColor green = QColor::fromRgbF(0.0F, 0.816F, 0.518F);
    const struct {
        std::vector<State> path;
        QColor colour;
        QString label;
    } cases[] = {
        // Not started yet: the next build starts it, so it is no offline engine.
        { {}, QColor::fromRgbF(0.62F, 0.62F, 0.66F), u"Standby"_s },
        { { State::starting }, amber, u"Starting"_s },
        { { State::starting, State::ready }, green, u"Ready"_s },
        { { State::starting, State::ready, State::running }, green, u"Working"_s },
        { { State::starting, State::ready, State::running, State::completed }, green, u"Ready"_s },
        { { State::starting, State::failed }, red, u"Offline"_s },
    };
    for (const auto& c : cases) {
        // Every case walks its path from an engine that has not started, so it needs an app state
        // of its own. No screen may exist at this point, since a screen keeps a plain pointer to
        // the app state.
        m_app.reset();
        m_app = std::make_unique<CorvaluneAppState>(8765, false, std::nullopt, false,
            CorvaluneAppStateEnvironment { &m_defaults, nullptr, nullptr, {}, m_root + u"/history.json"_s });
        for (State state : c.path) {
            m_app->engine().transitionEngine(state);
        }
        GenerateView& view = planView();
        EXPECT_EQ(view.header()->engineStatusColor(), c.colour) << c.label.toStdString();
        EXPECT_EQ(view.header()->engineStatusLabel(), c.label);
        // Drops the screen before the next pass replaces the app state it points to.
        m_view.reset();
    }
}

TEST_F(GenerateViewStateTest, ContinuingAPendingManualSetResubmitsItWithPartialStemsAllowed)
{
    GenerateView& view = manualView();
    EngineManualGenerationRequest request;
    request.projectName = u"Sunday"_s;
    // The request starts without permission for partial stems, so the true value checked at the
    // end can only come from the continuation.
    m_flow.pendingManual = ManualSubmission { request, u"Sunday"_s };
    m_flow.confirmation = PartialStemsConfirmationState { u"Some songs"_s, u"2 songs have no stems"_s, {} };
    EXPECT_TRUE(view.questions()->isShowingPartialStemsDialog());
    // The title is the screen's own wording and not the "Some songs" given in the confirmation. It
    // also has to survive the confirmation being cleared, as the last check shows, so that a
    // closing dialog keeps its heading.
    EXPECT_EQ(view.questions()->partialStemsTitle(), u"Some songs have no stems"_s);

    view.questions()->continueAfterPartialStems();
    // The dialog closes after the button: the dismissal must keep the continuation.
    view.questions()->setShowingPartialStemsDialog(false);
    settle();
    // Continuing takes the pending set at once, but the submission reaches the flow only after the
    // dismissal. That is why the dismissal must not cancel: it arrives between the two steps.
    EXPECT_EQ(m_flow.calls, (QStringList { u"beginManualContinuation"_s, u"dismiss(kept)"_s, u"submitManual:Sunday"_s }));
    ASSERT_EQ(m_flow.manualSubmitted.size(), 1U);
    EXPECT_EQ(m_flow.manualSubmitted[0].allowPartialStems, true);
    EXPECT_FALSE(view.questions()->isShowingPartialStemsDialog());
    EXPECT_EQ(view.questions()->partialStemsTitle(), u"Some songs have no stems"_s);
}

TEST_F(GenerateViewStateTest, WithoutAManualSetTheContinuationIsThePlansAndCancelOrLeavingCancels)
{
    GenerateView& view = planView();
    m_flow.pendingPlan = true;
    m_flow.confirmation = PartialStemsConfirmationState { QString(), u"msg"_s, {} };
    view.questions()->continueAfterPartialStems();
    // No "beginManualContinuation" appears, so the screen asks whether a manual set is waiting
    // before it tries to take one.
    EXPECT_EQ(m_flow.calls, QStringList { u"continuePlan"_s });

    m_flow.calls.clear();
    view.questions()->cancelPartialStems();
    view.questions()->setShowingPartialStemsDialog(false);
    // The cancel has already emptied the pending state, so closing the dialog afterwards logs a
    // bare "dismiss" and no second cancel.
    EXPECT_EQ(m_flow.calls, (QStringList { u"cancelPartial"_s, u"dismiss"_s }));

    m_flow.calls.clear();
    // Set again because the cancel above cleared it. With a plan pending, leaving the screen logs
    // "dismiss", and the flow's own cancel follows from it.
    m_flow.pendingPlan = true;
    view.disappear();
    EXPECT_EQ(m_flow.calls, (QStringList { u"dismiss"_s, u"cancelPartial"_s }));
}

TEST_F(GenerateViewStateTest, AMessageOfTheViewModelMovesIntoTheScreensAlert)
{
    GenerateView& view = planView();
    m_flow.setTransientAlertMessage(u"Only one generation can run at a time."_s);
    EXPECT_TRUE(view.isShowingAlert());
    EXPECT_EQ(view.alertMessage(), u"Only one generation can run at a time."_s);
    // The message is moved, not copied: the flow ends up without one, so it cannot be shown a
    // second time.
    EXPECT_FALSE(m_flow.alert);
}

TEST_F(GenerateViewStateTest, EachChangeIsAnnouncedByItsOwnGroupAndNoValueMovesUnannounced)
{
    using Signals = std::set<std::string>;
    // Cases with an expected set must emit exactly those signals, no more and no fewer. Those with
    // nullopt touch several parts of the screen and are checked only for values that changed in
    // silence.
    const struct {
        const char* name;
        bool manual;
        std::function<void(GenerateView&)> act;
        // Exactly these groups, where the change belongs to one part of the screen alone; the hand-
        // entered set's and the cards' own signals named "manual.<signal>", "options.<signal>"...
        std::optional<Signals> expected;
    } cases[] = {
        { "typing in the add-song sheet", true, [](GenerateView& v) { v.manual()->setEditingSongTitle(u"Way Maker"_s); },
            Signals { "manual.sheetsChanged" } },
        { "a marker mode", true, [](GenerateView& v) { v.options()->setMarkerModeText(u"ableset"_s); },
            Signals { "options.changed" } },
        { "the stems switch", true, [](GenerateView& v) { v.options()->setIncludeStems(false); },
            // Switching stems off also drops the plan songs' own values.
            Signals { "options.changed", "primaryActionChanged", "songListsChanged" } },
        { "the engine starting", false,
            [this](GenerateView&) { m_app->engine().transitionEngine(EngineStatus::EngineLifecycleState::starting); },
            Signals { "header.changed" } },
        // The Live set's name under the folder follows it (a project of that name there gets a number).
        { "an output folder", false, [this](GenerateView&) { setOutputFolder(); },
            Signals { "folders.changed", "primaryActionChanged", "project.changed" } },
        { "the alert closed", false,
            [this](GenerateView& v) {
                // The message has to reach the screen's alert first, or there would be nothing to
                // close. Opening and closing both fall inside the watched action and count as one
                // "dialogsChanged".
                m_flow.setTransientAlertMessage(u"Busy"_s);
                v.setShowingAlert(false);
            },
            Signals { "dialogsChanged" } },
        { "a stems library", false, [this](GenerateView&) { setStemsFolder(); }, std::nullopt },
        { "the set's name", true, [](GenerateView& v) { v.project()->setProjectName(u"Sunday"_s); }, std::nullopt },
        { "a song added", true,
            [](GenerateView& v) {
                v.manual()->beginAddSong();
                v.manual()->setEditingSongTitle(u"Firm Foundation"_s);
                v.manual()->addEditingSong();
            },
            std::nullopt },
        { "the plan's songs loaded", false,
            [this](GenerateView& v) {
                // The answer is set before the load, because the fetch copies it when it runs.
                fetchAnswer = { planSong(u"Way Maker"_s, u"E"_s, 68) };
                load(v);
            },
            std::nullopt },
        { "a start", true,
            [this](GenerateView& v) {
                setOutputFolder();
                setDraft({ manualSong(u"Way Maker"_s, SongStemDecision::skipped()) });
                // Holding the start keeps the screen in its submitting state while the watches
                // compare values. Without it the start could begin and end within settle(), and a
                // missing signal would go unseen.
                m_flow.holdStart = true;
                v.startGeneration();
                settle();
            },
            std::nullopt },
        { "the set cleared", true,
            [this](GenerateView& v) {
                // The set is filled first so that clearing it has something to remove.
                setDraft({ manualSong(u"Way Maker"_s) });
                v.options()->setMarkerModeText(u"off"_s);
                v.clearManualSet();
            },
            std::nullopt },
    };
    // Only the screen and the flow are renewed between cases. The chosen folders, the stored
    // preferences and the set draft carry over, so an action has to change something at its place
    // in the table; selecting a marker mode that an earlier case had stored, for instance, might
    // emit nothing.
    for (const auto& c : cases) {
        GenerateView& view = c.manual ? manualView() : planView();
        // Lets the work begun while building the screen finish, so its late signals are not taken
        // for the action's.
        settle();
        PropertyWatch watch(&view);
        PropertyWatch planWatch(view.plan());
        PropertyWatch manualWatch(view.manual());
        // The screen's cards, each watched as the screen is; their signals named "<card>.<signal>".
        std::vector<std::pair<std::string, std::unique_ptr<PropertyWatch>>> cardWatches;
        for (const char* card : kCards) {
            // The card is looked up by name at run time. A name that matches no property gives a
            // null object, which is watched as an unbuilt part and passes without a check, so the
            // list has to keep step with the screen's property names.
            cardWatches.emplace_back(card, std::make_unique<PropertyWatch>(view.property(card).value<QObject*>()));
        }
        c.act(view);
        settle();
        EXPECT_EQ(watch.silentChanges(), QStringList()) << c.name;
        EXPECT_EQ(planWatch.silentChanges(), QStringList()) << c.name;
        EXPECT_EQ(manualWatch.silentChanges(), QStringList()) << c.name;
        for (const auto& [card, cardWatch] : cardWatches) {
            EXPECT_EQ(cardWatch->silentChanges(), QStringList()) << c.name << " " << card;
        }
        if (c.expected) {
            // The screen's own signals keep their plain names and the others get a prefix, so
            // "changed" on the options card becomes "options.changed" and cannot be mixed up with
            // the same signal on another card. Signals of the plan part are not merged in; that
            // part is checked for silent changes only.
            Signals emitted = watch.emitted();
            for (const std::string& name : manualWatch.emitted()) {
                emitted.insert("manual." + name);
            }
            for (const auto& [card, cardWatch] : cardWatches) {
                for (const std::string& name : cardWatch->emitted()) {
                    emitted.insert(card + "." + name);
                }
            }
            EXPECT_EQ(emitted, *c.expected) << c.name;
        }
        // A held start runs to its end before the screen and the view model go.
        m_flow.holdStart = false;
        // For cases that started nothing this holds at once. The hold has to be lifted first,
        // because a held start never finishes and resetting the flow does not lift it.
        ASSERT_TRUE(cvl::test::spinUntil([&] { return !view.isSubmittingGeneration(); })) << c.name;
        settle();
        // The screen goes before the flow is reset, since the reset changes values without a
        // signal and an open screen would not learn of it.
        m_view.reset();
        m_flow.reset();
    }
}

} // namespace
} // namespace generate_test
