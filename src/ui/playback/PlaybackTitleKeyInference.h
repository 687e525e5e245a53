#pragma once

// A song title and key guessed from a stems folder's name ("Amazing Grace - G Stems" gives
// "Amazing Grace" and "G"). Looks at the name only, never at the file system.

#include <QString>

#include <optional>

struct InferredTitleAndKey {
    std::optional<QString> title;
    std::optional<QString> key;

    bool operator==(const InferredTitleAndKey&) const = default;
};

[[nodiscard]] InferredTitleAndKey inferTitleAndKey(const QString& folderPath);
