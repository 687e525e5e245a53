#include "ui/setbuilder/SetBuilderFileAccessCard.h"

#include "services/DialogService.h"
#include "services/L10n.h"
#include "services/SongSourceAccessBookmarkManager.h"
#include "sources/SourcePath.h"
#include "support/async/PostTask.h"
#include "ui/setbuilder/SetBuilderTexts.h"

#include <QPointer>
#include <QUrl>

using namespace Qt::StringLiterals;

SetBuilderFileAccessCard::SetBuilderFileAccessCard(
    SongSourceAccessBookmarkManager& bookmarks, DialogService& dialogs, QObject* parent)
    : QObject(parent)
    , m_bookmarks(bookmarks)
    , m_dialogs(dialogs)
{
    connect(&m_bookmarks, &SongSourceAccessBookmarkManager::fileAccessStateChanged, this,
        &SetBuilderFileAccessCard::changed);
}

bool SetBuilderFileAccessCard::enabled() const
{
    return m_bookmarks.fileAccessState().isEnabled;
}

QString SetBuilderFileAccessCard::folderPath() const
{
    return m_bookmarks.fileAccessState().selectedRootPath.value_or(QString());
}

QString SetBuilderFileAccessCard::folderName() const
{
    const QString path = folderPath();
    return path.isEmpty() ? L10n::string(u"set_builder.file_access.not_enabled"_s)
                          : cvl::discovery::lastPathComponent(path);
}

QString SetBuilderFileAccessCard::statusText() const
{
    return cvl::ui::setbuilder::fileAccessStatusText(m_bookmarks.fileAccessState().lastValidatedStatus);
}

QString SetBuilderFileAccessCard::badgeStatus() const
{
    return rawValue(cvl::ui::setbuilder::fileAccessBadgeStatus(m_bookmarks.fileAccessState().lastValidatedStatus));
}

QString SetBuilderFileAccessCard::badgeText() const
{
    return cvl::ui::setbuilder::statusWord(
        cvl::ui::setbuilder::fileAccessBadgeStatus(m_bookmarks.fileAccessState().lastValidatedStatus));
}

QString SetBuilderFileAccessCard::savedText() const
{
    return m_bookmarks.fileAccessState().hasBookmark ? L10n::string(u"set_builder.file_access.saved"_s)
                                                     : L10n::string(u"set_builder.file_access.not_saved"_s);
}

QString SetBuilderFileAccessCard::folderButtonText() const
{
    return enabled() ? L10n::string(u"set_builder.file_access.change_folder"_s)
                     : L10n::string(u"set_builder.file_access.enable"_s);
}

bool SetBuilderFileAccessCard::canValidate() const
{
    const SetBuilderFileAccessState& state = m_bookmarks.fileAccessState();
    return state.isEnabled && state.hasBookmark;
}

QStringList SetBuilderFileAccessCard::notes() const
{
    return m_bookmarks.fileAccessState().unsupportedReasons;
}

void SetBuilderFileAccessCard::enable()
{
    cvl::postTask(this, [this]() -> QCoro::Task<> { co_await runEnable(); });
}

QCoro::Task<> SetBuilderFileAccessCard::runEnable()
{
    QPointer self(this);
    OpenPanelRequest request;
    request.canChooseFiles = false;
    request.canChooseDirectories = true;
    request.allowsMultipleSelection = false;
    request.canCreateDirectories = false;
    request.prompt = L10n::string(u"set_builder.file_access.enable"_s);
    request.message = L10n::string(u"set_builder.file_access.subtitle"_s);
    const std::optional<QString> chosen = co_await m_dialogs.runOpenPanel(std::move(request));
    if (!self || !chosen) {
        co_return;
    }
    try {
        (void)m_bookmarks.enableFileAccess(QUrl::fromLocalFile(*chosen));
    } catch (const SongSourceAccessBookmarkManager::AccessError&) {
        // The validation below publishes what the user needs to see.
    }
    (void)m_bookmarks.validateFileAccess();
}

void SetBuilderFileAccessCard::validate()
{
    (void)m_bookmarks.validateFileAccess();
}
