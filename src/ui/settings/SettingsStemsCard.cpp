/*
 * Works out the stems card's texts and tones from the folder managers the screen holds, and passes
 * the user's actions back to them. Changes come round by one path: a manager signals, the screen's
 * connection calls onStemsChanged, the rows are rebuilt, a look into the library starts on a pool
 * thread and QML is told to read again. The look answers later and signals once more if its
 * verdict differs. The actions leave the card's own state alone and rely on that path to show the
 * outcome.
 */
#include "ui/settings/SettingsStemsCard.h"

#include "services/AdditionalStemsLibrariesManager.h"
#include "services/CorvaluneFolderRegistry.h"
#include "services/FileAccessManager.h"
#include "services/StemsPathManager.h"
#include "state/CorvaluneAppState.h"
#include "support/async/RunDetached.h"
#include "support/log/Logger.h"
#include "ui/settings/SettingsView.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QPointer>
#include <QThreadPool>
#include <QUuid>

#include <exception>
#include <utility>

using namespace Qt::Literals::StringLiterals;

namespace {

const cvl::Logger& settingsLog()
{
    static const cvl::Logger log(u"Settings"_s);
    return log;
}

} // namespace

SettingsStemsCard::SettingsStemsCard(SettingsView& screen)
    : QObject(&screen)
    , m_screen(screen)
    , m_additionalLibraries(
          new SettingsRowsModel({ u"key"_s, u"displayName"_s, u"resolvedPath"_s, u"hasResolvedPath"_s }, this))
{
}

void SettingsStemsCard::onStemsChanged()
{
    // The rows come before the signal because additionalLibraryCount, and with it the section
    // title, is read from the model.
    refreshLibraries();
    checkLibraryContents();
    Q_EMIT stemsChanged();
}

namespace {

enum class LibraryContents { songFolders, noSongFolders, unreadable };

// A song's stems sit in a folder of their own inside the library: a library without any folder in
// it gives every song of a plan nothing to find.
LibraryContents libraryContents(const QString& library)
{
    // A missing path, a plain file and a folder without read permission all end up as unreadable.
    const QFileInfo folder(library);
    if (!folder.isDir() || !folder.isReadable()) {
        return LibraryContents::unreadable;
    }
    // Lists the top level only, and one entry settles the answer, so a large library is not
    // walked. A library holding nothing but loose files gives noSongFolders.
    QDirIterator entries(library, QDir::Dirs | QDir::NoDotAndDotDot);
    return entries.hasNext() ? LibraryContents::songFolders : LibraryContents::noSongFolders;
}

} // namespace

void SettingsStemsCard::checkLibraryContents()
{
    const QString library = stemsFolderPath();
    // Another library starts without the old one's verdict; the same library keeps its verdict
    // while it is looked at again, so the status does not flicker. The signal for this reset is
    // the one onStemsChanged emits afterwards.
    if (library != m_checkedLibrary) {
        m_checkedLibrary = library;
        m_libraryHasNoSongFolders = false;
    }
    // Counted up before the empty check, so that clearing the folder also outdates a look still
    // running. If look 1 is out for one library and a switch starts look 2, the answer of look 1
    // finds 1 != 2 and is dropped.
    const quint64 check = ++m_libraryCheck;
    if (library.isEmpty()) {
        return;
    }
    QPointer<SettingsStemsCard> self(this);
    // The lambda captures nothing and takes its values as parameters: those are copied into the
    // coroutine, while captures would die with the temporary lambda at the first wait.
    [](QPointer<SettingsStemsCard> self, QString library, quint64 check) -> QCoro::Task<> {
        // Holds its own copy of the path, so the pool thread does not touch the card.
        auto look = [library] { return libraryContents(library); };
        const LibraryContents contents = co_await cvl::runDetached(QThreadPool::globalInstance(), std::move(look));
        // A newer look (another library, or this one again) has the say.
        if (!self || check != self->m_libraryCheck) {
            co_return;
        }
        const bool empty = contents == LibraryContents::noSongFolders;
        // Emits the signal directly instead of calling onStemsChanged, which would start another
        // look.
        if (empty != self->m_libraryHasNoSongFolders) {
            self->m_libraryHasNoSongFolders = empty;
            Q_EMIT self->stemsChanged();
        }
    }(self, library, check);
}

QString SettingsStemsCard::stemsSectionTitle() const
{
    return additionalLibraryCount() > 0 ? u"settings.stems.section.libraries"_s : u"settings.stems.section.workspace"_s;
}

QString SettingsStemsCard::stemsFolderPath() const
{
    if (m_screen.stemsPathManager() == nullptr) {
        return {};
    }
    return m_screen.stemsPathManager()->inner()->displayState().effectivePath.value_or(QString());
}

bool SettingsStemsCard::hasStemsFolder() const
{
    return m_screen.stemsPathManager() != nullptr && m_screen.stemsPathManager()->inner()->displayState().effectivePath.has_value();
}

QString SettingsStemsCard::stemsStatusText() const
{
    if (!hasStemsFolder()) {
        return u"settings.status.needs_setup"_s;
    }
    // A library whose first look is still running, or that could not be read, shows as ready.
    return m_libraryHasNoSongFolders ? u"settings.status.no_song_folders"_s : u"settings.status.ready"_s;
}

SettingsStemsCard::Tone SettingsStemsCard::stemsStatusColor() const
{
    return hasStemsFolder() && !m_libraryHasNoSongFolders ? Tone::blue : Tone::amber;
}

bool SettingsStemsCard::hasStoredSearchAccess() const
{
    return m_screen.fileAccessManager() != nullptr && m_screen.fileAccessManager()->hasStoredAccess();
}

QString SettingsStemsCard::searchAccessStatusText() const
{
    // Access that needs restoring outranks stored access: with both true the status is still
    // "needs setup", and searchAccessStatusColor gives amber to match.
    if (m_screen.fileAccessManager() != nullptr && m_screen.fileAccessManager()->accessNeedsRestore()) {
        return u"settings.status.needs_setup"_s;
    }
    return hasStoredSearchAccess() ? u"settings.status.ready"_s : u"settings.status.needs_setup"_s;
}

SettingsStemsCard::Tone SettingsStemsCard::searchAccessStatusColor() const
{
    // hasStoredSearchAccess is false without a manager, so the second half runs only when there is
    // one.
    const bool ready = hasStoredSearchAccess() && !m_screen.fileAccessManager()->accessNeedsRestore();
    return ready ? Tone::blue : Tone::amber;
}

// Without a manager the list is empty and setRows removes the rows left over. The library id
// serves as the key, so a changed name or path updates its row in place.
void SettingsStemsCard::refreshLibraries()
{
    QList<QVariantMap> rows;
    if (m_screen.additionalLibrariesManager() != nullptr) {
        for (const auto& entry : m_screen.additionalLibrariesManager()->entries()) {
            rows.append({
                { u"key"_s, entry.id.toString(QUuid::WithoutBraces) },
                { u"displayName"_s, entry.displayName },
                { u"resolvedPath"_s, entry.resolvedPath.value_or(QString()) },
                { u"hasResolvedPath"_s, entry.resolvedPath.has_value() },
            });
        }
    }
    m_additionalLibraries->setRows(std::move(rows));
}

void SettingsStemsCard::chooseStemsFolder()
{
    if (m_screen.stemsPathManager() == nullptr) {
        return;
    }
    QPointer<StemsPathManager> manager(m_screen.stemsPathManager());
    // Does not use the card after the wait, so closing the sheet while the picker is open does no
    // harm to this coroutine. Nobody awaits the task, which is why a failure is logged here.
    [](QPointer<StemsPathManager> manager) -> QCoro::Task<> {
        try {
            (void)co_await manager->pickFolder();
        } catch (const std::exception& error) {
            settingsLog().error(u"[settings] choosing the stems folder failed"_s).field(u"error"_s, QString::fromUtf8(error.what()));
        }
    }(manager);
}

void SettingsStemsCard::clearStemsFolder()
{
    if (m_screen.stemsPathManager() != nullptr) {
        m_screen.stemsPathManager()->inner()->clearSelection();
    }
}

void SettingsStemsCard::showGettingStarted()
{
    if (m_screen.appState() != nullptr) {
        m_screen.appState()->setup().showOnboarding();
    }
}

void SettingsStemsCard::runSetupWizard()
{
    if (m_screen.appState() != nullptr) {
        m_screen.appState()->setup().showSetupWizard();
    }
}

void SettingsStemsCard::chooseSearchAccess()
{
    if (m_screen.fileAccessManager() == nullptr) {
        return;
    }
    QPointer<FileAccessManager> manager(m_screen.fileAccessManager());
    [](QPointer<FileAccessManager> manager) -> QCoro::Task<> {
        try {
            (void)co_await manager->chooseSearchLocation();
        } catch (const std::exception& error) {
            settingsLog().error(u"[settings] choosing the search location failed"_s).field(u"error"_s, QString::fromUtf8(error.what()));
        }
    }(manager);
}

void SettingsStemsCard::clearSearchAccess()
{
    if (m_screen.fileAccessManager() != nullptr) {
        m_screen.fileAccessManager()->clearSearchLocation();
    }
}

void SettingsStemsCard::addAdditionalLibrary()
{
    if (m_screen.additionalLibrariesManager() == nullptr) {
        return;
    }
    QPointer<AdditionalStemsLibrariesManager> manager(m_screen.additionalLibrariesManager());
    [](QPointer<AdditionalStemsLibrariesManager> manager) -> QCoro::Task<> {
        try {
            (void)co_await manager->addLibrary();
        } catch (const std::exception& error) {
            settingsLog().error(u"[settings] adding a stems library failed"_s).field(u"error"_s, QString::fromUtf8(error.what()));
        }
    }(manager);
}

// The text is the row key made in refreshLibraries, a UUID without braces. Text that does not
// parse gives a null UUID and is ignored.
void SettingsStemsCard::removeAdditionalLibrary(const QString& id)
{
    const QUuid uuid(id);
    if (uuid.isNull() || m_screen.additionalLibrariesManager() == nullptr) {
        return;
    }
    // The registry entry goes first, so that the reload reads the list without it. The card's rows
    // follow when the manager signals entriesChanged.
    m_screen.environment().folderRegistry->removeAdditionalFolder(uuid);
    m_screen.additionalLibrariesManager()->reload();
}

