#pragma once

// The codes a job ends with ("job.failed", "job.cancelled") and a generation is refused with, as the
// engine writes them and the app reads them: one list for both sides.

namespace engineFailureCode {

// The user's cancel, taken before the set was put in place.
inline constexpr char16_t cancelled[] = u"cancelled";
// The engine was stopped while the job ran; it took no new job from the moment it was asked to.
inline constexpr char16_t engineStopped[] = u"engine_stopped";
inline constexpr char16_t engineStopping[] = u"engine_stopping";
// The project folder already holds a set of that name; another build owns the folder right now.
inline constexpr char16_t projectExists[] = u"project_exists";
inline constexpr char16_t projectBusy[] = u"project_busy";
// The output folder: too little room, or it cannot be written.
inline constexpr char16_t insufficientDiskSpace[] = u"insufficient_disk_space";
inline constexpr char16_t outputFolderUnwritable[] = u"output_folder_unwritable";
// A stem that could not be carried into the project.
inline constexpr char16_t samplesNotCollected[] = u"samples_not_collected";
// The job's work threw; the engine lost the job twice.
inline constexpr char16_t unhandledException[] = u"unhandled_exception";
inline constexpr char16_t generationFailed[] = u"generation_failed";
// A repeated submission's key on another request.
inline constexpr char16_t idempotencyKeyReused[] = u"idempotency_key_reused";
// A request the engine cannot read; an output folder that is no absolute path; songs without stems
// sent without the user's leave to build them so; a plan with no songs.
inline constexpr char16_t invalidRequest[] = u"invalid_request";
inline constexpr char16_t outputFolderInvalid[] = u"output_folder_invalid";
inline constexpr char16_t partialStemsConfirmationRequired[] = u"partial_stems_confirmation_required";
inline constexpr char16_t planHasNoSongs[] = u"plan_has_no_songs";
// The user's template: not found, not readable, not a Live set, saved in a newer Live, no place for
// stems, or its build failed.
inline constexpr char16_t templateFileNotFound[] = u"template_file_not_found";
inline constexpr char16_t templateProjectNotFound[] = u"template_project_not_found";
inline constexpr char16_t templateFileUnreadable[] = u"template_file_unreadable";
inline constexpr char16_t templateAccessDenied[] = u"template_access_denied";
inline constexpr char16_t templateInvalidExtension[] = u"template_invalid_extension";
inline constexpr char16_t templateIncompatibleLiveVersion[] = u"template_incompatible_live_version";
inline constexpr char16_t templateNoStemLanesHold[] = u"template_workflow_no_stem_lanes_hold";
inline constexpr char16_t templateGenerationFailed[] = u"template_generation_failed";
// Planning Center, while a plan is fetched for a build: the key refused (401), the account without
// Services (403), no connection, no answer in time, any other answer (its status, and a rate
// limit's Retry-After, in the details "pco_status" and "retry_after_seconds").
inline constexpr char16_t pcoCredentialsRejected[] = u"pco_credentials_rejected";
inline constexpr char16_t pcoAccessDenied[] = u"pco_access_denied";
inline constexpr char16_t pcoConnectionFailed[] = u"pco_connection_failed";
inline constexpr char16_t pcoRequestTimeout[] = u"pco_request_timeout";
inline constexpr char16_t pcoRequestFailed[] = u"pco_request_failed";

// Every code a build can end with or be refused with: the app words each one (a code added above
// and not here, or here without words, fails the app's wording test).
inline constexpr const char16_t* buildFailureCodes[] = { cancelled, engineStopped, engineStopping, projectExists,
    projectBusy, insufficientDiskSpace, outputFolderUnwritable, samplesNotCollected, unhandledException,
    generationFailed, idempotencyKeyReused, invalidRequest, outputFolderInvalid, partialStemsConfirmationRequired,
    planHasNoSongs, templateFileNotFound, templateProjectNotFound, templateFileUnreadable, templateAccessDenied,
    templateInvalidExtension, templateIncompatibleLiveVersion, templateNoStemLanesHold, templateGenerationFailed,
    pcoCredentialsRejected, pcoAccessDenied, pcoConnectionFailed, pcoRequestTimeout, pcoRequestFailed };

} // namespace engineFailureCode
