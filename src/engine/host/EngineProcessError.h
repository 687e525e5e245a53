#pragma once

// The error of the engine host's launch path: finding, verifying, starting and waiting for the
// engine helper. Its texts are plain English on purpose: the layers above map the cases to their
// own localised wording, so each case stays distinguishable by `errorCase()`.

#include <QString>

#include <exception>
#include <string>

class EngineProcessError : public std::exception {
public:
    enum class Case {
        launchFailed,
        startupTimedOut,
        exitedDuringStartup,
        launchOverrideNotAllowed,
        helperSignatureInvalid,
        missingEntryPoint
    };

    static EngineProcessError launchFailed(QString message);
    static EngineProcessError startupTimedOut(double seconds);
    static EngineProcessError exitedDuringStartup(qint32 status);
    // `name` is "engine entry point" or "Python interpreter".
    static EngineProcessError launchOverrideNotAllowed(QString name);
    static EngineProcessError helperSignatureInvalid(QString message);
    static EngineProcessError missingEntryPoint();

    [[nodiscard]] Case errorCase() const { return m_case; }
    // The message, the override name, or empty.
    [[nodiscard]] const QString& text() const { return m_text; }
    [[nodiscard]] double seconds() const { return m_seconds; }
    [[nodiscard]] qint32 status() const { return m_status; }

    [[nodiscard]] QString errorDescription() const;
    [[nodiscard]] const char* what() const noexcept override { return m_what.c_str(); }

private:
    EngineProcessError(Case errorCase, QString text, double seconds, qint32 status);

    Case m_case;
    QString m_text;
    double m_seconds = 0;
    qint32 m_status = 0;
    std::string m_what;
};
