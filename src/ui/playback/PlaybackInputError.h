#pragma once

// What the playback view models refuse before they contact the engine: a missing folder, manifest
// or session, or a number that does not read. PlaybackTexts.h makes them, in each view model's words.

#include <QString>

#include <exception>
#include <string>

class PlaybackInputError : public std::exception {
public:
    enum class Kind { invalidGain, invalidBPM, missingManifest, missingStems, missingSession };

    PlaybackInputError(Kind kind, QString description)
        : m_kind(kind)
        , m_description(std::move(description))
        , m_what(m_description.toStdString())
    {
    }

    [[nodiscard]] Kind kind() const { return m_kind; }
    [[nodiscard]] const QString& description() const { return m_description; }
    [[nodiscard]] const char* what() const noexcept override { return m_what.c_str(); }

private:
    Kind m_kind;
    QString m_description;
    std::string m_what;
};
