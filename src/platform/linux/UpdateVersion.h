#pragma once

#include <QString>

namespace cvl {

// Version texts of update feeds compared the way people read them: "1.10" is newer than "1.9",
// "2.0" newer than "2.0b3", "1.0.1" newer than "1.0". A text is read as a run of numbers and words;
// punctuation and spaces only separate them ("2.0-b3" is "2.0b3"). Numbers compare by value, words
// by their text, a number beats a word, and after a common start the longer text wins unless what
// follows is a word ("1.0" beats "1.0b"). That makes `compare` a total order, so the newest item of
// a feed is the same whichever way its items are listed.
class UpdateVersion {
public:
    UpdateVersion() = delete;

    // Negative when `a` is older than `b`, 0 when they are the same version, positive when newer.
    [[nodiscard]] static int compare(const QString& a, const QString& b);
};

} // namespace cvl
