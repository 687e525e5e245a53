#pragma once

#include <QString>
#include <QStringView>

namespace cvl::text {

// A name for a file or folder that the app creates, or has the engine create, made so that the
// systems where the result is opened (Linux, macOS, Windows) all take it and show it as it reads:
//
// - the characters Windows refuses, `< > : " / \ | ? *`, are dropped, except that ":" between two
//   digits becomes RATIO (U+2236, "9∶00" reads as the time it is) and "/" or "\" between two digits
//   becomes "-", so a time or a date ("12/25") stays readable. Linux would take ":" itself, but a
//   name made here is carried to macOS or Windows, where Live runs, or through drives and shares
//   (exFAT, SMB) that refuse it, and macOS shows it as "/";
// - control characters become spaces; every other kind of space (NO-BREAK SPACE, NARROW NO-BREAK
//   SPACE as ICU writes before "AM", line separators) becomes a plain space; zero-width and other
//   default-ignorable code points are dropped;
// - runs of spaces become one, and spaces and full stops are trimmed from both ends (a leading
//   full stop hides a file, a trailing one is dropped by Windows), except that a name which is
//   always followed by more (`NameEnd::followedBySuffix`: a project's "<name> Project" folder and
//   "<name>.als" set) keeps its trailing full stops ("9∶00 a. m.");
// - at most `maxCharacters` user-perceived characters are kept, cut between two of them;
// - a name Windows reserves for a device (CON, PRN, AUX, NUL, COM0-9, LPT0-9, also before an
//   extension such as "nul.txt") gets "_" after that word;
// - the result is in NFC, as typed text is.
//
// Empty when nothing is left.
enum class NameEnd { whole, followedBySuffix };
[[nodiscard]] QString portableFileName(
    QStringView name, qsizetype maxCharacters = 120, NameEnd nameEnd = NameEnd::whole);

// The longest project name, in user-perceived characters.
inline constexpr qsizetype maxProjectNameCharacters = 120;

// `name` as a project's folder ("<name> Project") and Live set (`liveSetFileName`) are named, alike
// by the app, which shows the name before the build, and by the engine, which makes the folder and
// the file: a portable file name in which the colon of a time becomes a full stop ("9.00", as the
// app's own font has no RATIO to show it with), that ends in no full stop ("Service") but a
// one-letter abbreviation's ("9.00 a. m.": the Spanish time whole, where "a. m" read as a word cut
// short), and that, longer than `maxCharacters` user-perceived characters or, with
// `maxUtf8Bytes` above 0, than that many bytes of UTF-8, is cut after its last whole word that fits
// (mid-word only when its first word alone is longer). Empty when nothing is left.
[[nodiscard]] QString projectNameForFiles(
    const QString& name, qsizetype maxCharacters = maxProjectNameCharacters, qsizetype maxUtf8Bytes = 0);

// The Live set's file name for a project named `projectName` (a `projectNameForFiles` result): the
// name and ".als", where a name ending in an abbreviation's full stop lends it to the extension, as
// a sentence does ("9.00 a. m.als", never "9.00 a. m..als"). Its folder keeps the name whole.
[[nodiscard]] QString liveSetFileName(const QString& projectName);

} // namespace cvl::text
