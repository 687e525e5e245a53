#pragma once

// The QA diagnostics log: "cvl-app-diagnostics.jsonl", one JSON record per line, in which the
// application notes engine failures and engine lifecycle steps for testers and their tools.
// Nothing in the application reads it back. Every event name, field key and field value is
// scrubbed by EventRedactor first.
//
// A line is exactly
//   {"event":"<event>","fields":{"<key>":"<value>",...},"timestamp":"2025-01-31T09:15:02Z"}\n
// with keys sorted, no white space between tokens and "/" written as "\/".
//
// The folder is chosen afresh on every append:
//   1. CORVALUNE_QA_DIAGNOSTICS_DIR from the process environment, trimmed, when not empty;
//   2. else <application support>/QA-Diagnostics (a test process points the application support
//      folder into its own throw-away home).
// Only the process environment counts here, never the configuration lookup.
//
// Appends never fail towards the caller. Each opens the file in append mode and writes its line
// in one write, so appends from several processes at once neither overwrite nor lose lines.
//
// The file is capped at kMaxFileBytes (4 MiB): the append that would take it past the cap first
// renames it to "cvl-app-diagnostics.1.jsonl" (replacing the one older file there was) and starts
// a new file, so the log never holds more than about 8 MiB. Writers of several processes agree
// on the rotation through a lock of the file.

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <concepts>
#include <map>
#include <optional>

class QADiagnosticsLog {
public:
    QADiagnosticsLog() = delete;

    static const QString kFileName; // "cvl-app-diagnostics.jsonl"
    static const QString kOlderFileName; // "cvl-app-diagnostics.1.jsonl"
    static constexpr qint64 kMaxFileBytes = 4 * 1024 * 1024;
    static const QString kDirectoryVariable; // "CORVALUNE_QA_DIAGNOSTICS_DIR"

    // What recordStructuredFailure reads of an engine failure.
    struct StructuredFailure {
        QString code;
        QString message;
        std::optional<QString> failureReason;
        std::map<QString, QString> details;
        std::optional<qint64> exitCode;
        std::optional<QString> jobID;
        std::optional<qint64> sequence;
    };

    // The folder of the rules above, or nothing.
    [[nodiscard]] static std::optional<QString> directoryURL();

    static void append(const QString& event, const std::map<QString, QString>& fields);

    // Fields: the failure's details, then "code", "message", "failure_reason", "exit_code",
    // "job_id", "sequence" (the optional ones only when present) over them. Event: a non-empty
    // "failure_kind" of those fields, else the code.
    static void recordStructuredFailure(const StructuredFailure& failure);

    // For EngineStructuredErrorPayload, which lives in a layer above this one.
    template <typename Payload>
    requires requires(const Payload& p)
    {
        {
            p.code
            } -> std::convertible_to<QString>;
        {
            p.message
            } -> std::convertible_to<QString>;
        {
            p.failureReason
            } -> std::convertible_to<std::optional<QString>>;
        {
            p.details
            } -> std::convertible_to<std::map<QString, QString>>;
        {
            p.exitCode
            } -> std::convertible_to<std::optional<qint64>>;
        {
            p.jobID
            } -> std::convertible_to<std::optional<QString>>;
        {
            p.sequence
            } -> std::convertible_to<std::optional<qint64>>;
    }
    static void recordStructuredFailure(const Payload& payload)
    {
        recordStructuredFailure(StructuredFailure { payload.code, payload.message, payload.failureReason,
            payload.details, payload.exitCode, payload.jobID, payload.sequence });
    }

    // One line, line feed included, for a record written at `timestamp`. When two keys scrub to
    // the same text, the value of the key that sorts last before scrubbing is kept.
    [[nodiscard]] static QByteArray formatRecord(
        const QString& event, const std::map<QString, QString>& fields, const QDateTime& timestamp);
};
