#pragma once

#include <QString>

#include <optional>

namespace cvl {

// Issues the folder-access tokens the engine requests carry: a token for a path is issued only
// when this process has the asked access to that path right now, so a caller meets the refusals
// the engine would meet (missing path, no permission, read-only file system) before it asks.
//
// The token is an opaque random text. It grants nothing by itself: the engine helper runs as the
// same user and opens the path with that user's rights; the token only travels with the request.
class FolderAccessTokenIssuer {
public:
    // The access a token asks for; any other word is refused.
    static QString readAccess(); // "read"
    static QString readWriteAccess(); // "read-write"

    // A new token, or nothing when the access is unknown or not granted. The path is
    // checked exactly as given (not trimmed, resolved or normalised); an empty path is refused.
    [[nodiscard]] static std::optional<QString> issueFile(const QString& access, const QString& path);
};

} // namespace cvl
