/*
 * Opens and closes the folders a stem search reads, names the stems library and sorts caught
 * failures for the screen. No access state is kept here: it sits in the environment's managers, so
 * `begin` and `end` must get the same ones. The two failure functions rethrow the stored exception
 * and choose by its type.
 */
#include "ui/generate/GenerateViewEnvironment.h"

#include "discovery/RootStemSearch.h"
#include "generation/GenerationPathAccess.h"
#include "generation/GenerationViewModel.h"
#include "services/AdditionalStemsLibrariesManager.h"
#include "services/FileAccessAuthorizing.h"
#include "services/OutputPathManager.h"
#include "services/StemsPathManager.h"
#include "state/EngineErrorText.h"
#include "templates/TemplateBookmarkManager.h"

#include <QDir>
#include <QFileInfo>

QStringList GenerateSearchRoots::begin(const GenerateViewEnvironment& environment)
{
    // A source that yields no folder is skipped, so there can be fewer roots than sources.
    QStringList roots;
    if (const auto stems = environment.stemsPathManager->inner()->beginAccess()) {
        roots.append(*stems);
    }
    if (const auto location = environment.fileAccessManager->startStoredAccess()) {
        roots.append(*location);
    }
    roots.append(environment.additionalLibrariesManager->startAccessingAll());
    return cvl::discovery::rootsearch::uniqueStandardizedRoots(roots);
}

void GenerateSearchRoots::end(const GenerateViewEnvironment& environment)
{
    // All three are ended even if `begin` got no folder from one, as nothing here records which
    // did.
    environment.stemsPathManager->inner()->endAccess(true);
    environment.fileAccessManager->stopAccess();
    environment.additionalLibrariesManager->stopAccessingAll();
}

std::optional<QString> generateStemsFolderPath(const GenerateViewEnvironment& environment)
{
    return environment.stemsPathManager->inner()->displayState().effectivePath;
}

QString generateStemsLibraryName(const GenerateViewEnvironment& environment)
{
    const std::optional<QString> path = generateStemsFolderPath(environment);
    if (!path) {
        return {};
    }
    // Cleaning drops a trailing slash: "/Music/Stems/" gives "Stems", where `fileName` alone would
    // give "".
    const QString name = QFileInfo(QDir::cleanPath(*path)).fileName();
    // A root such as "/" has no last part, so the whole path is the name.
    return name.isEmpty() ? *path : name;
}

QString generateFailureText(const std::exception_ptr& error)
{
    try {
        // `error` must hold an exception: rethrowing a null pointer is undefined behaviour.
        std::rethrow_exception(error);
    } catch (const GenerationStartError& e) {
        return e.message();
    } catch (const StemOverrideAccessError&) {
        // Its reason ("STEM_TOKEN_FATAL ...") is for the log; the user reads the sentence.
        return StemOverrideAccessError::errorDescription();
    } catch (const TemplateBookmarkManager::SelectionError& e) {
        return e.localizedDescription();
    } catch (const TemplateBookmarkManager::ListingError& e) {
        return e.localizedDescription();
    } catch (...) {
        return engineErrorUserText(std::current_exception());
    }
}

bool generateFailureNeedsOutputFolder(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const GenerationStartError& e) {
        return e.fault() == GenerationStartError::Fault::outputFolder;
    } catch (...) {
        return false;
    }
}
