#pragma once

#include "services/FolderAccessTokens.h"

#include <QString>

#include <optional>

// How the generation uses the output folder and the stems root: the path to use, access to it
// for the length of a generation, and the sandbox tokens the engine needs to open it.
class OutputPathAccessing {
public:
    virtual ~OutputPathAccessing() = default;

    [[nodiscard]] virtual std::optional<QString> effectivePath() const = 0;
    // Opens the folder (once; a second call returns the held path) and returns its path.
    virtual std::optional<QString> beginAccess() = 0;
    virtual std::optional<QString> readSandboxToken(FolderAccessTokens& folderTokens) = 0;
    virtual std::optional<QString> readWriteSandboxToken(FolderAccessTokens& folderTokens) = 0;
    // Closes the held access, if any, and looks the folder up again for display.
    virtual void endAccess() = 0;
};
