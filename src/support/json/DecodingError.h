#pragma once

#include <QString>
#include <QStringList>

#include <exception>
#include <string>

namespace cvl::json {

// A failed decode, shaped like the platform decoder's errors the engine records were designed
// around: what went wrong, where (the coding path), and a description for logs and users.
class DecodingError : public std::exception {
public:
    enum class Kind { typeMismatch, keyNotFound, valueNotFound, dataCorrupted };

    DecodingError(Kind kind, QStringList codingPath, QString debugDescription);

    [[nodiscard]] Kind kind() const { return m_kind; }
    // Path components: object keys as they are, array positions as "[n]".
    [[nodiscard]] const QStringList& codingPath() const { return m_codingPath; }
    // "songs[0].title"; empty for the top-level value.
    [[nodiscard]] QString pathString() const;
    [[nodiscard]] const QString& debugDescription() const { return m_debugDescription; }
    // The description followed by the path, for logs: "<description> (at songs[0].title)".
    [[nodiscard]] QString message() const;
    [[nodiscard]] const char* what() const noexcept override { return m_what.c_str(); }

    static QString pathString(const QStringList& codingPath);

private:
    Kind m_kind;
    QStringList m_codingPath;
    QString m_debugDescription;
    std::string m_what;
};

// A value that cannot be written as JSON (a non-finite number).
class EncodingError : public std::exception {
public:
    explicit EncodingError(QString description);
    [[nodiscard]] const QString& description() const { return m_description; }
    [[nodiscard]] const char* what() const noexcept override { return m_what.c_str(); }

private:
    QString m_description;
    std::string m_what;
};

} // namespace cvl::json
