#pragma once

#include <QString>

#include <optional>

namespace cvl {

// Linux stand-in for the platform sandbox's file extension tokens: a token for a path is issued
// only when this process has the asked access to that path right now, so a caller meets the same
// refusals as under a real sandbox (missing path, no permission, read-only file system).
//
// The token is an opaque random text. It grants nothing by itself: the engine helper runs as the
// same user and opens the path with that user's rights; the token only travels with the request.
class SandboxTokenIssuer {
public:
    // Extension classes; any other class is refused.
    static QString readClass(); // "com.apple.app-sandbox.read"
    static QString readWriteClass(); // "com.apple.app-sandbox.read-write"

    // A new token, or nothing when the class is unknown or the access is not granted. The path is
    // checked exactly as given (not trimmed, resolved or normalised); an empty path is refused.
    [[nodiscard]] static std::optional<QString> issueFile(const QString& extensionClass, const QString& path);
};

} // namespace cvl
