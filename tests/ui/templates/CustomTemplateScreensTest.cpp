// The support-mode custom template screens: the entry form's checks and what a valid entry stores,
// and the confirmation screen's rows, Back and Generate.

#include "state/AppStateTestSupport.h"

#include "services/L10n.h"
#include "services/LocalizationManager.h"
#include "ui/templates/CustomTemplateConfirmView.h"
#include "ui/templates/CustomTemplateEntryView.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// The views in these tests receive a plain pointer to `app`. They are locals of the test body and
// so are destroyed before the fixture's member is. GoogleTest makes a new fixture object per test,
// so no screen or pending selection carries over from one test to the next.
class CustomTemplateScreens : public cvl::test::AppStateFixture {
protected:
    void SetUp() override { app = makeState(); }

    std::unique_ptr<CorvaluneAppState> app;
};

// All rows run against one app state, so the loop puts the screen and the pending selection back
// before it submits.
TEST_F(CustomTemplateScreens, TheEntryChecksTheTrimmedPathsInOrder)
{
    // An `error` of nullopt means the row must pass; otherwise it is the exact message the form
    // must show.
    struct Case {
        const char* name;
        QString projectDir;
        QString alsPath;
        std::optional<QString> error;
    };
    // The checks run folder first, then the set's leading slash, then its extension. The pair
    // "Tpl" and "set.ALS" breaks all three rules and still gets the folder message. Nothing here
    // creates the files named, so the rows that pass also show that a path need not exist.
    const std::vector<Case> cases {
        { "both absolute", u"/Music/Tpl"_s, u"/Music/Tpl/set.als"_s, std::nullopt },
        { "blanks around are trimmed", u" \t/Music/Tpl\n"_s, u"\n /Music/Tpl/set.als \t"_s, std::nullopt },
        { "a set outside the folder passes", u"/Music/Tpl"_s, u"/elsewhere/missing.als"_s, std::nullopt },
        { "a tilde is not absolute", u"~/Music/Tpl"_s, u"/Music/Tpl/set.als"_s,
            u"The project folder must be a full path starting with /."_s },
        { "the folder is tested first", u"Tpl"_s, u"set.ALS"_s,
            u"The project folder must be a full path starting with /."_s },
        { "empty fails at the folder", u""_s, u""_s, u"The project folder must be a full path starting with /."_s },
        { "a relative set", u"/Music/Tpl"_s, u"Tpl/set.als"_s, u"The Live set path must start with /."_s },
        { "capitals in the extension", u"/Music/Tpl"_s, u"/Music/Tpl/set.ALS"_s,
            u"The Live set path must end in .als."_s },
        { "no extension", u"/Music/Tpl"_s, u"/Music/Tpl/set"_s, u"The Live set path must end in .als."_s },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The passing rows end on the confirmation screen with a selection stored. Without this
        // reset the tilde row, which follows three of them, would find that selection and fail its
        // "stores nothing" check.
        app->navigation().setCurrentScreen(Screen::customTemplateEntry());
        app->setPendingCustomTemplateSelection(std::nullopt);
        // A valid submit leaves the view submitting with its button disabled, so a view is not
        // reused for the next row.
        CustomTemplateEntryView view;
        view.setAppState(app.get());
        view.setProjectDir(c.projectDir);
        view.setAlsPath(c.alsPath);
        view.submit();
        if (c.error) {
            EXPECT_EQ(view.validationErrorText(), *c.error);
            EXPECT_FALSE(view.isSubmitting());
            EXPECT_FALSE(app->pendingCustomTemplateSelection()) << "a failed entry stores nothing";
            EXPECT_EQ(app->navigation().currentScreen().kind(), Screen::Kind::customTemplateEntry);
            EXPECT_EQ(view.projectDir(), c.projectDir) << "the typed texts stay as typed";
        } else {
            EXPECT_TRUE(view.validationErrorText().isEmpty());
            EXPECT_TRUE(view.isSubmitting());
            EXPECT_FALSE(view.isSubmitEnabled());
            // This has to be an ASSERT, because the next check dereferences the optional.
            ASSERT_TRUE(app->pendingCustomTemplateSelection());
            // The expected value is built from trimmed texts, so " \t/Music/Tpl\n" must be stored
            // as "/Music/Tpl".
            EXPECT_EQ(*app->pendingCustomTemplateSelection(),
                CustomTemplateEntryView::supportModeSelection(c.projectDir.trimmed(), c.alsPath.trimmed()));
            EXPECT_EQ(app->navigation().currentScreen().kind(), Screen::Kind::customTemplateConfirm);
        }
    }
}

TEST_F(CustomTemplateScreens, AValidEntryStoresAnUninspectedConfirmedSelection)
{
    // The selection comes from a static call that needs no view or app state. The paths go in
    // already clean and must come out unchanged, including the blank inside "My Tpl".
    const CustomTemplateSelection selection
        = CustomTemplateEntryView::supportModeSelection(u"/Music/My Tpl"_s, u"/Music/My Tpl/set.als"_s);
    EXPECT_EQ(selection.generationMode, u""_s);
    EXPECT_EQ(selection.customTemplateProjectDir, u"/Music/My Tpl"_s);
    EXPECT_EQ(selection.selectedAlsPath, u"/Music/My Tpl/set.als"_s);
    EXPECT_EQ(selection.insertionReason, u"support-mode manual entry"_s);
    EXPECT_TRUE(selection.confirmedByUser);
    EXPECT_EQ(selection.inspectorValidationLevel, u"skip"_s);
    EXPECT_EQ(selection.inspectorRiskCodes, std::vector<QString> { u"support_mode_no_inspection"_s });
    // One set value among these seven makes the whole expression true. The names are tested for
    // presence and not for their text, since a QString does not convert to bool.
    EXPECT_FALSE(selection.insertAfterTrackIndex || selection.insertBeforeTrackIndex || selection.insertionConfidence
        || selection.insertAfterTrackId || selection.insertAfterTrackName || selection.insertBeforeTrackId
        || selection.insertBeforeTrackName);
}

TEST_F(CustomTemplateScreens, UseTemplateWaitsForBothFieldsAndCancelKeepsAnEarlierSelection)
{
    CustomTemplateEntryView view;
    view.setAppState(app.get());
    // The button's rule is weaker than the submit checks. Blank text counts as empty, but "x" with
    // "y" enables the button although submitting that pair would be refused at the folder check.
    for (const auto& [projectDir, alsPath, enabled] : { std::tuple { u"  "_s, u"/a.als"_s, false },
             std::tuple { u"/a"_s, u"\n\t"_s, false }, std::tuple { u"x"_s, u"y"_s, true } }) {
        view.setProjectDir(projectDir);
        view.setAlsPath(alsPath);
        EXPECT_EQ(view.isSubmitEnabled(), enabled) << projectDir.toStdString() << " / " << alsPath.toStdString();
    }

    // The earlier selection is put straight into the state, so a cancel that cleared or replaced
    // it would show in the last comparison.
    const auto earlier = CustomTemplateEntryView::supportModeSelection(u"/old"_s, u"/old/set.als"_s);
    app->setPendingCustomTemplateSelection(earlier);
    view.cancel();
    EXPECT_EQ(app->navigation().currentScreen().kind(), Screen::Kind::modePicker);
    EXPECT_EQ(app->pendingCustomTemplateSelection(), earlier);
}

TEST_F(CustomTemplateScreens, AMessageStaysInTheLanguageItWasShownIn)
{
    // The list of preferred languages is fixed to en-US, so the first message does not depend on
    // the machine's own language.
    LocalizationManager localization(
        defaults, [] { return QStringList { u"en-US"_s }; }, LocalizationManager::bundledTables());
    // The shared pointer refers to a local, so it has to be cleared again before the test returns.
    // The checks in between are EXPECTs, which do not leave the test early.
    LocalizationManager::setShared(&localization);
    CustomTemplateEntryView view;
    view.setAppState(app.get());
    view.setProjectDir(u"relative"_s);
    view.setAlsPath(u"/set.als"_s);
    view.submit();
    // This keeps a copy of the text, so the later comparisons are with what was shown before the
    // language changed.
    const QString english = view.validationErrorText();

    localization.setSelectedLanguage(AppLanguage::spanish);
    localization.applyLanguage();
    EXPECT_EQ(view.validationErrorText(), english);
    view.submit();
    EXPECT_NE(view.validationErrorText(), english) << "the next submit looks the message up again";
    LocalizationManager::setShared(nullptr);
}

TEST_F(CustomTemplateScreens, TheConfirmationShowsThePendingSelectionAndGeneratesWithAllOfIt)
{
    CustomTemplateConfirmView view;
    // The view is attached while nothing is pending. The getters further down must therefore
    // follow the state and not a copy taken at this point.
    view.setAppState(app.get());
    EXPECT_FALSE(view.hasSelection());
    view.generate();
    EXPECT_NE(app->navigation().currentScreen().kind(), Screen::Kind::progress) << "nothing happens without a selection";

    // Some fields are left unset on purpose. The index, the confidence and the track name are not
    // read through the view here, but the whole-struct comparisons below would notice if one were
    // lost.
    CustomTemplateSelection selection;
    selection.generationMode = u"insert"_s;
    selection.customTemplateProjectDir = u"/T"_s;
    selection.selectedAlsPath = u"/T/a.als"_s;
    selection.insertAfterTrackIndex = 3;
    selection.insertionConfidence = 0.75;
    selection.insertBeforeTrackName = u"Keys"_s;
    selection.inspectorRiskCodes = { u"one"_s, u"two"_s, u"three"_s };
    app->setPendingCustomTemplateSelection(selection);

    EXPECT_TRUE(view.hasSelection());
    EXPECT_EQ(view.generationMode(), u"insert"_s);
    EXPECT_EQ(view.projectDir(), u"/T"_s);
    EXPECT_EQ(view.alsPath(), u"/T/a.als"_s);
    EXPECT_FALSE(view.hasValidationLevel()) << "absent shows as none";
    EXPECT_FALSE(view.confirmedByUser());
    EXPECT_EQ(view.riskCodes(), (QStringList { u"one"_s, u"two"_s, u"three"_s }));

    selection.inspectorValidationLevel = u""_s;
    app->setPendingCustomTemplateSelection(selection);
    EXPECT_TRUE(view.hasValidationLevel()) << "an empty level is shown as empty";
    EXPECT_EQ(view.validationLevel(), u""_s);

    view.back();
    EXPECT_EQ(app->navigation().currentScreen().kind(), Screen::Kind::customTemplateEntry);
    EXPECT_EQ(app->pendingCustomTemplateSelection(), selection) << "Back keeps the selection";

    // The entry screen is current at this point, so generate() has to work from the pending
    // selection whichever screen is showing.
    view.generate();
    EXPECT_EQ(app->navigation().currentScreen().kind(), Screen::Kind::progress);
    EXPECT_EQ(app->navigation().currentScreen().planTitle(), u"Custom Template"_s);
    EXPECT_EQ(app->pendingCustomTemplateSelection(), selection) << "all fourteen fields, unchanged";
}

} // namespace
