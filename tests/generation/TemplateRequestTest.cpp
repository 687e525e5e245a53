// The template part of a generation request: the user's custom template, with read tokens for its
// Live set and its folder and its identifier, exactly when they chose it and its check passed; the
// bundled layout otherwise.

#include "generation/GenerationFolderAccess.h"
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

TEST_F(TemplateRequest, TheChosenTemplateIsSentOnceItsCheckPassed)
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
        bool custom;
    };
    const std::vector<Case> cases {
        { "still being checked", TemplateValidationState::pending, false },
        { "not checked", std::nullopt, false },
        { "the check warned", TemplateValidationState::warn, false },
        { "the check passed", TemplateValidationState::pass, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        manager->recordValidation(c.validation, u"summary"_s);
        const TemplateRequestContext context = access.makeTemplateRequestContext();
        if (!c.custom) {
            EXPECT_EQ(context, bundled);
            EXPECT_FALSE(access.customTemplateIDForSubmission());
            continue;
        }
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
