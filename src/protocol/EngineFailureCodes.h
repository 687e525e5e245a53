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

} // namespace engineFailureCode
