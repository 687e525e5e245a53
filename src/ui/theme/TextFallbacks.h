#pragma once

// Song titles and names come from users and Planning Center, and they hold emoji. The text faces
// of the theme have none, so each is given the colour emoji face of the Debian package
// fonts-noto-color-emoji as its first fallback, before whatever the system would pick (a face
// that draws empty boxes, or monochrome outlines). Called at start-up with the icon font.

#include <QString>

namespace cvl::ui {

// The face every theme face falls back to for emoji.
[[nodiscard]] QString emojiFontFamily(); // "Noto Color Emoji"

// Makes `emojiFontFamily()` the first fallback of each text face of the theme. Harmless to call
// again, and when the emoji face is not installed (the system's own fallback then applies).
void installTextFallbacks();

} // namespace cvl::ui
