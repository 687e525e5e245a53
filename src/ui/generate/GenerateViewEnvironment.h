#pragma once

// What the generate screen works with, shared by the screen and its two song lists: the app's
// objects the root view hands over, and the stem search roots over them.

#include "ui/generate/GenerateGenerationFlow.h"
#include "ui/generate/GenerateStemFinding.h"

#include "analytics/AnalyticsEvent.h"
#include "analytics/AnalyticsValue.h"
#include "protocol/EnginePlanSong.h"
#include "state/CorvaluneAppState.h"

#include <QCoro/QCoroTask>

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <exception>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class AdditionalStemsLibrariesManager;
class DialogService;
class FileAccessAuthorizing;
class FolderChoosing;
class StemOverrideAccessManager;
class StemsPathManager;
class TemplateBookmarkManager;

namespace cvl {
class BookmarkBackend;
class UserDefaults;
}

// The shared objects the screen works with; the root view hands over the application's.
struct GenerateViewEnvironment {
    CorvaluneAppState* appModel = nullptr;
    // The output folder as the screen shows it and lets the user choose it.
    FolderChoosing* outputPathManager = nullptr;
    TemplateBookmarkManager* templateBookmarkManager = nullptr;
    StemsPathManager* stemsPathManager = nullptr;
    FileAccessAuthorizing* fileAccessManager = nullptr;
    AdditionalStemsLibrariesManager* additionalLibrariesManager = nullptr;
    GenerateGenerationFlow* generationViewModel = nullptr;
    // The songs of one plan, asked of a new engine client for the given engine port. Throws the
    // engine client's errors.
    std::function<QCoro::Task<std::vector<EnginePlanSong>>(int enginePort, QString serviceTypeID, QString planID)>
        fetchPlanSongs;
    // Makes the screen's own stem finder (default: the file-system finder).
    std::function<std::shared_ptr<GenerateStemFinding>()> makeStemFinder;
    // Where "guideLanguagePreference" is kept. Required.
    cvl::UserDefaults* defaults = nullptr;
    // Shows the folder panels. Required.
    DialogService* dialogs = nullptr;
    // Opens the song folders the user picks. Required.
    cvl::BookmarkBackend* bookmarks = nullptr;
    // Product analytics (default: the app state's recorder).
    std::function<void(AnalyticsEvent, const AnalyticsProperties&)> capture;
    // Whether Planning Center is usable (default: the app state's answer).
    std::function<bool()> isPCOConfigured;
    // The wall time the plan's date is worded against (default: now).
    std::function<QDateTime()> now;
};

// The folders a stem search looks in: the stems library, the search location the user granted and
// the additional libraries, each opened for reading. Every opening is ended by `end`.
namespace GenerateSearchRoots {
[[nodiscard]] QStringList begin(const GenerateViewEnvironment& environment);
void end(const GenerateViewEnvironment& environment);
} // namespace GenerateSearchRoots

// The stems library in use, if any.
[[nodiscard]] std::optional<QString> generateStemsFolderPath(const GenerateViewEnvironment& environment);
// The name a song row gives the stems library when the library held nothing for the song: the
// folder's own name ("" without a library).
[[nodiscard]] QString generateStemsLibraryName(const GenerateViewEnvironment& environment);

// The text the screen shows for a start or a template choice that failed.
[[nodiscard]] QString generateFailureText(const std::exception_ptr& error);
// Whether the failure is mended by choosing another output folder (none chosen, gone, read-only).
[[nodiscard]] bool generateFailureNeedsOutputFolder(const std::exception_ptr& error);
