/*
 * Derives the folder cards' paths, notes and button titles from the display state of two folder
 * managers, and passes the user's choices on to them. No path is kept here: a change announced by
 * either manager is forwarded as changed, and the getters then read the managers afresh. The
 * output folder is reached directly, the stems folder's state through the stems manager's inner
 * manager.
 */
#include "ui/generate/GenerateFolders.h"

#include "services/FolderChoosing.h"
#include "services/L10n.h"
#include "services/OutputPathManager.h"
#include "services/StemsPathManager.h"

#include "support/async/PostTask.h"

using namespace Qt::Literals::StringLiterals;

GenerateFolders::GenerateFolders(FolderChoosing& output, StemsPathManager& stems, QObject* parent)
    : QObject(parent)
    , m_output(output)
    , m_stems(stems)
{
    connect(&m_output, &FolderChoosing::displayStateChanged, this, &GenerateFolders::changed);
    connect(m_stems.inner(), &OutputPathManager::displayStateChanged, this, &GenerateFolders::changed);
}

bool GenerateFolders::isUsingDefaultOutputFolder() const
{
    const auto& display = m_output.displayState();
    // An effective path without a resolved one means the default is in use. With neither, no
    // folder is in effect and this is false too.
    return !display.resolvedPath && display.effectivePath;
}

bool GenerateFolders::needsFolderSelection() const
{
    return !m_output.displayState().effectivePath;
}

QString GenerateFolders::displayedOutputPath() const
{
    const auto& effective = m_output.displayState().effectivePath;
    return effective ? *effective : L10n::string(u"common.no_folder_selected"_s);
}

QString GenerateFolders::folderButtonTitle() const
{
    return m_output.displayState().effectivePath ? L10n::string(u"common.change_folder"_s)
                                                 : L10n::string(u"common.choose_folder"_s);
}

QString GenerateFolders::outputFolderNote() const
{
    const auto& display = m_output.displayState();
    // The resolved path has to be tested first: an effective path can be set alongside it, and
    // testing that first would show the default-folder note for a folder the user selected.
    if (display.resolvedPath) {
        return L10n::string(u"generate.output.selected_folder_note"_s);
    }
    if (display.effectivePath) {
        return L10n::string(u"generate.output.default_folder_note"_s);
    }
    return L10n::string(u"generate.output.choose_folder_note"_s);
}

QString GenerateFolders::outputEffectivePath() const
{
    return m_output.displayState().effectivePath.value_or(QString());
}

QString GenerateFolders::stemsEffectivePath() const
{
    return m_stems.inner()->displayState().effectivePath.value_or(QString());
}

QCoro::Task<> GenerateFolders::pickOutputFolder()
{
    (void)co_await m_output.pickFolder();
}

QCoro::Task<> GenerateFolders::pickStemsFolder()
{
    // The stems manager's own picker reports where the chosen folder lies.
    (void)co_await m_stems.pickFolder();
}

void GenerateFolders::requestOutputFolder()
{
    // A button's call cannot await the picker, so the task is posted and this returns without a
    // result; a new folder shows up through changed.
    cvl::postTask(this, [this]() -> QCoro::Task<> { return pickOutputFolder(); });
}

void GenerateFolders::requestStemsFolder()
{
    cvl::postTask(this, [this]() -> QCoro::Task<> { return pickStemsFolder(); });
}

void GenerateFolders::clearStemsFolder()
{
    m_stems.inner()->clearSelection();
}
