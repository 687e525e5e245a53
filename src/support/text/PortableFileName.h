#pragma once

#include <QString>
#include <QStringView>

namespace cvl::text {

// A name for a file or folder that the app creates, or has the engine create, made so that the
// systems where the result is opened (Linux, macOS, Windows) all take it and show it as it reads:
//
// - the characters Windows refuses, `< > : " / \ | ? *`, are dropped, except that ":" between two
//   digits becomes "." and "/" or "\" between two digits becomes "-", so a time ("9:00") or a date
//   ("12/25") stays readable;
// - control characters become spaces; every other kind of space (NO-BREAK SPACE, NARROW NO-BREAK
//   SPACE as ICU writes before "AM", line separators) becomes a plain space; zero-width and other
//   default-ignorable code points are dropped;
// - runs of spaces become one, and spaces and full stops are trimmed from both ends (a leading
//   full stop hides a file, a trailing one is dropped by Windows);
// - at most `maxCharacters` user-perceived characters are kept, cut between two of them;
// - a name Windows reserves for a device (CON, PRN, AUX, NUL, COM0-9, LPT0-9, also before an
//   extension such as "nul.txt") gets "_" after that word;
// - the result is in NFC, as typed text is.
//
// Empty when nothing is left.
[[nodiscard]] QString portableFileName(QStringView name, qsizetype maxCharacters = 120);

} // namespace cvl::text
