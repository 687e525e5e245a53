// The template part of a generation request: the user's custom template, with read tokens for its
// Live set and its folder and its identifier, exactly when the card shows it, whatever its check
// says; the bundled layout otherwise.

#include "GenerationTestSupport.h"

#include "generation/GenerationFolderAccess.h"
#include "services/L10n.h"
#include "services/DialogService.h"
#include "services/FolderAccessTokens.h"
#include "support/settings/UserDefaults.h"
#include "templates/TemplateBookmarkManager.h"
#include "testing/doubles/ScriptedBookmarkBackend.h"

#include "common/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using cvl::test::runTask;

namespace {

class TemplateRequest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        project = QDir(dir.path()).filePath(u"Sunday Template"_s);
        als = QDir(project).filePath(u"Sunday.als"_s);
        QDir().mkpath(project);
        QFile file(als);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write("als") == 3);
    }

    void TearDown() override
    {
        manager.reset();
        EXPECT_EQ(bookmarks.totalActive(), 0) << "no template scope is left open";
    }

    QTemporaryDir dir;
    QString project;
    QString als;
    cvl::UserDefaults defaults { QString() };
    cvl::ScriptedBookmarkBackend bookmarks;
    CancellingDialogService dialogs;
    std::unique_ptr<TemplateBookmarkManager> manager
        = std::make_unique<TemplateBookmarkManager>(defaults, bookmarks, dialogs);
};

TEST_F(TemplateRequest, TheTemplateTheCardShowsIsTheOneSentWhateverItsCheckSays)
{
    GenerationFolderAccess access(
        GenerationFolderAccess::Managers { nullptr, nullptr, nullptr, nullptr, manager.get() });
    const TemplateRequestContext bundled { u"bundled_default"_s, std::nullopt, std::nullopt, std::nullopt,
        std::nullopt };
    EXPECT_EQ(access.makeTemplateRequestContext(), bundled) << "the default template";
    EXPECT_FALSE(access.customTemplateIDForSubmission());

    runTask(manager->stageSelection(QUrl::fromLocalFile(project), QUrl::fromLocalFile(als)));
    struct Case {
        const char* what;
        std::optional<TemplateValidationState> validation;
    };
    const std::vector<Case> cases {
        // A build that failed for another Live version leaves a warning; the next build, for the
        // right version, is built inside the template, not on the bundled layout.
        { "the check warned", TemplateValidationState::warn },
        { "still being checked", TemplateValidationState::pending },
        { "not checked", std::nullopt },
        { "the check passed", TemplateValidationState::pass },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        manager->recordValidation(c.validation, u"summary"_s);
        const TemplateRequestContext context = access.makeTemplateRequestContext();
        EXPECT_EQ(context.templateStrategy, u"matched_deep_merge"_s);
        EXPECT_EQ(context.selectedALSPath, als);
        EXPECT_EQ(context.customTemplateProjectDir, project);
        EXPECT_TRUE(context.selectedALSSandboxToken && !context.selectedALSSandboxToken->isEmpty());
        EXPECT_TRUE(context.templateProjectDirSandboxToken && !context.templateProjectDirSandboxToken->isEmpty());
        EXPECT_NE(context.selectedALSSandboxToken, context.templateProjectDirSandboxToken);
        EXPECT_EQ(access.customTemplateIDForSubmission(), u"Sunday"_s);
    }

    // Going back to the default template sends the bundled layout again.
    manager->selectDefaultTemplate();
    EXPECT_EQ(access.makeTemplateRequestContext(), bundled);
    EXPECT_FALSE(access.customTemplateIDForSubmission());
}

TEST_F(TemplateRequest, AChosenTemplateThatCannotBeOpenedIsStillNamedSoTheEngineCanSaySo)
{
    GenerationFolderAccess access(
        GenerationFolderAccess::Managers { nullptr, nullptr, nullptr, nullptr, manager.get() });
    runTask(manager->stageSelection(QUrl::fromLocalFile(project), QUrl::fromLocalFile(als)));
    manager->recordValidation(TemplateValidationState::pass, u"ready"_s);
    QDir(project).removeRecursively();

    const TemplateRequestContext context = access.makeTemplateRequestContext();
    EXPECT_EQ(context.templateStrategy, u"matched_deep_merge"_s);
    EXPECT_EQ(context.selectedALSPath, als);
    EXPECT_FALSE(context.selectedALSSandboxToken);
    EXPECT_FALSE(context.templateProjectDirSandboxToken);
    EXPECT_EQ(access.customTemplateIDForSubmission(), u"Sunday"_s);
}

} // namespace

namespace cvl::test {
namespace {

// The road of a Live 12 template chosen with Live 11 as the target: the build fails, the card's note
// gives the reason in the user's words, and switching to Live 12 checks the template again, so the
// next build, inside the template, starts from a card that says what holds now.
class TemplateVersionRoad : public FakeEngineFixture {
protected:
    void SetUp() override
    {
        FakeEngineFixture::SetUp();
        ASSERT_TRUE(dir.isValid());
        project = QDir(dir.path()).filePath(u"Sunday Template"_s);
        als = QDir(project).filePath(u"Sunday Template.als"_s);
        QDir().mkpath(project);
        QFile file(als);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write("als") == 3);
        useFakeEngine([this](GenerationViewModelEnvironment& environment) {
            environment.templateBookmarkManager = templates.get();
        });
        acceptJob();
        runTask(templates->stageSelection(QUrl::fromLocalFile(project), QUrl::fromLocalFile(als)));
        templates->recordValidation(TemplateValidationState::pass, u"ready"_s);
    }

    void TearDown() override
    {
        model.reset();
        templates.reset();
        FakeEngineFixture::TearDown();
    }

    QTemporaryDir dir;
    QString project;
    QString als;
    cvl::UserDefaults defaults { QString() };
    cvl::ScriptedBookmarkBackend bookmarks;
    CancellingDialogService dialogs;
    std::unique_ptr<TemplateBookmarkManager> templates
        = std::make_unique<TemplateBookmarkManager>(defaults, bookmarks, dialogs);
};

TEST_F(TemplateVersionRoad, AVersionFailureIsNotedInTheUsersWordsAndANewTargetChecksAgain)
{
    state->setAbletonVersion(AbletonVersion::v11);
    handle(EngineJobEvent::failed(EngineStructuredErrorPayload::make(u"template_incompatible_live_version"_s,
        u"The template \u201cSunday Template.als\u201d is a Live 12 set, which Live 11 cannot open."_s, std::nullopt,
        { { u"template_file"_s, u"Sunday Template.als"_s }, { u"template_live_version"_s, u"12"_s },
            { u"target_live_version"_s, u"11"_s } },
        std::nullopt, u"J"_s, 1, std::nullopt)));
    EXPECT_EQ(templates->selection().validationState, TemplateValidationState::warn);
    EXPECT_EQ(templates->selection().validationSummary,
        L10n::format(u"engine.message.template_version.body"_s, u"Sunday Template.als"_s, qint64(12), qint64(11)));

    state->setAbletonVersion(AbletonVersion::v12);
    EXPECT_EQ(templates->selection().validationState, TemplateValidationState::pending)
        << "the reason held for Live 11 only";
    const TemplateRequestContext context = model->folderAccess().makeTemplateRequestContext();
    EXPECT_EQ(context.templateStrategy, u"matched_deep_merge"_s);
    EXPECT_EQ(context.selectedALSPath, als) << "built inside the template the card shows";
    model->folderAccess().release();
}

} // namespace
} // namespace cvl::test
