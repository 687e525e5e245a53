#pragma once

// What preparing a generation's folder access gives and how it fails. The generate screen's seam
// uses these same records, so they stand apart from the view model.

#include "protocol/PCOSongOverride.h"

#include <QString>

#include <exception>
#include <map>
#include <optional>
#include <string>
#include <vector>

// The folders a plan generation holds open, as preparePathAccess found them.
struct GenerationPathAccess {
    QString outputPath;
    std::optional<QString> stemsPath;
    // The stems library followed by the additional libraries; only with two or more.
    std::optional<std::vector<QString>> stemsRoots;
    std::vector<QString> additionalPaths;
    std::vector<QString> activeStemReadRoots;
    bool operator==(const GenerationPathAccess&) const = default;
};

// The sandbox tokens of a plan request, named after the request fields they fill.
struct GenerationSandboxTokens {
    QString outputPathSandboxToken;
    std::optional<QString> stemsSandboxToken;
    std::optional<std::map<QString, QString>> stemsRootsSandboxTokens;
    std::optional<std::vector<PCOSongOverride>> songs;
    bool operator==(const GenerationSandboxTokens&) const = default;
};

// A preparation step failed with a message for the user ("Please select an output folder.").
class GenerationStartError : public std::exception {
public:
    // What the failure lies in, for the screen to offer its fix: an output folder that is not
    // chosen, gone or takes no writes is mended by choosing another.
    enum class Fault { other, outputFolder };

    explicit GenerationStartError(QString message, Fault fault = Fault::other);
    [[nodiscard]] const QString& message() const { return m_message; }
    [[nodiscard]] Fault fault() const { return m_fault; }
    [[nodiscard]] const char* what() const noexcept override { return m_what.c_str(); }

private:
    QString m_message;
    Fault m_fault = Fault::other;
    std::string m_what;
};

// The song audio needs a folder or drive the user has to choose (again).
class FileAccessRequiredError : public std::exception {
public:
    explicit FileAccessRequiredError(bool restoreAccess);
    [[nodiscard]] bool restoreAccess() const { return m_restoreAccess; }
    [[nodiscard]] static QString errorDescription();
    [[nodiscard]] const char* what() const noexcept override;

private:
    bool m_restoreAccess = false;
};

// A song's own stem folder got no read token.
class StemOverrideAccessError : public std::exception {
public:
    StemOverrideAccessError(QString context, QString pathLabel);
    [[nodiscard]] const QString& context() const { return m_context; }
    [[nodiscard]] const QString& pathLabel() const { return m_pathLabel; }
    [[nodiscard]] static QString errorDescription();
    // "STEM_TOKEN_FATAL_2026_06_22 <context> path_label=<label>".
    [[nodiscard]] QString failureReason() const;
    // The type and its fields, for log lines.
    [[nodiscard]] QString debugDescription() const;
    [[nodiscard]] const char* what() const noexcept override { return m_what.c_str(); }

private:
    QString m_context;
    QString m_pathLabel;
    std::string m_what;
};
