#pragma once

// A generation request whose connection to the local helper broke: the generation flow restarts
// the helper and reattaches to (or replays) the job when it sees this. It carries the transport's
// own error unchanged.

#include <QString>

#include <exception>
#include <string>

class EngineTransportFailure : public std::exception {
public:
    enum class Kind { localHelperConnectionLost };

    static EngineTransportFailure localHelperConnectionLost(std::exception_ptr underlying);

    [[nodiscard]] Kind kind() const { return Kind::localHelperConnectionLost; }
    [[nodiscard]] const std::exception_ptr& underlying() const { return m_underlying; }
    // "Corvalune lost the local helper connection during generation: " + the underlying description.
    [[nodiscard]] QString errorDescription() const;
    [[nodiscard]] const char* what() const noexcept override { return m_what.c_str(); }

private:
    explicit EngineTransportFailure(std::exception_ptr underlying);

    std::exception_ptr m_underlying;
    QString m_description;
    std::string m_what;
};

// The description of any error the engine client deals in: its own errors, the transport's, the
// structured payload thrown by value, the JSON coder's and any std::exception. Empty for an
// unknown kind of error.
[[nodiscard]] QString engineErrorDescription(const std::exception_ptr& error);
