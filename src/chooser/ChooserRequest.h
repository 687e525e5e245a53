#pragma once

// What the app tells the chooser program (corvalune-chooser) when a folder or file is to be chosen:
// one line of JSON on the program's standard input. The app has already put every text in its own
// language and read the window's colours, face and place, so the program needs none of the app's
// state to look like part of it. The program answers on its standard output (kChosenPrefix and the
// chosen file's URL, one line), or with nothing when the user cancelled.

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace cvl::chooser {

struct ChooserRequest {
    QString title; // the window's title and the chooser's heading
    QString prompt; // the accept button's text; empty: Qt's own
    bool foldersOnly = false; // a folder chooser; else one existing file
    bool canCreateFolders = false;
    QStringList nameFilters; // for a file chooser: "Live Sets (*.als)"
    QString startFolder; // an existing folder the chooser opens at
    QString localeName; // the app's locale ("es_ES"): dates and sizes in the listing
    QString qtLanguage; // the language of Qt's own texts ("es"); empty: Qt's English
    // The listing's texts in the app's language: a folder, a file without a type, and a file of a
    // type ("%1 File", %1 the extension in capitals).
    QString folderType;
    QString plainFileType;
    QString fileTypePattern;
    // The window's Controls palette, by role name ("window", "highlight", ...), and the app's
    // colours of a selected row and of the ring around the control with the keys.
    QList<std::pair<QString, QColor>> palette;
    QColor selectionColor;
    QColor selectedTextColor;
    QColor focusColor;
    QString font; // QFont::toString() of the window's face; empty: Qt's
    QRect windowGeometry; // where the app's window is on the screen; empty: none
    quint64 parentWindow = 0; // the app window's X11 id, for a transient parent; 0: none

    bool operator==(const ChooserRequest&) const = default;
};

// The line the program reads (compact JSON, no line break inside, none at the end).
[[nodiscard]] QByteArray encodeRequest(const ChooserRequest& request);
// The request in `line`, or nothing when it is not one.
[[nodiscard]] std::optional<ChooserRequest> decodeRequest(const QByteArray& line);

// The program's answer: "chosen " and the chosen file's URL, encoded, on a line of its own.
inline constexpr char kChosenPrefix[] = "chosen ";
// Written once the chooser is on screen (tests wait for it).
inline constexpr char kShownLine[] = "shown";
// What the app may write after the request, a line each: bring the chooser to the front.
inline constexpr char kRaiseLine[] = "raise";

} // namespace cvl::chooser
