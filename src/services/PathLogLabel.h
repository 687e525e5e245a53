#pragma once

#include <QString>
#include <QUrl>

#include <optional>

// Folder-access log lines never show a path; they show a short label made from its last
// component.

// The last path component, trimmed of white space and line breaks ("/home/me/Music/Stems/" gives
// "Stems"); "<path>" when that leaves nothing (an empty path, a last component of spaces).
[[nodiscard]] QString logPathLabel(const QString& path);
// The same for a file URL (its local path); other URLs use their path.
[[nodiscard]] QString logPathLabel(const QUrl& url);

// The screens' variant: "<none>" when there is no path or it is blank, otherwise as logPathLabel.
[[nodiscard]] QString pathLogLabel(const std::optional<QString>& path);
