#pragma once

// The words a song's sections go by in each guide language, in one table. The guide recogniser's cue
// vocabulary (helper/guide), the reading of a template's or a set's section clips (helper/analysis),
// the sections a readiness check hears and the names a set's sections take all read it, so that a
// word a band uses ("Refrão", "Vamp" in a Spanish guide) is known everywhere or nowhere.

#include "protocol/GuideLanguage.h"

#include <QString>
#include <QStringView>

#include <optional>
#include <vector>

enum class SectionKind {
    intro,
    verse,
    preChorus,
    chorus,
    bridge,
    interlude,
    instrumental,
    refrain,
    ending,
    tag,
    vamp,
    turnaround,
    breakdown,
    outro,
};

struct SectionWord {
    SectionKind kind;
    QString written;        // as a band there writes and says it: "Verso", "Pré-refrão"
    bool numbered = false;  // said with its number ("Verso dos")
    bool writtenOnly = false; // a clip's short name ("Pre 1"), never said alone in a guide
    bool loan = false;        // an English word the language's bands use as it stands ("Vamp" in Spanish)
};

// The app's name of a kind, the same in every language: "Verse", "Pre-Chorus" (what a heard cue and
// a set's section are labelled).
[[nodiscard]] QString sectionKindName(SectionKind kind);

// The words of a language; the first word of each kind is the language's usual name for it. Every
// language also has the English words its bands use as they stand ("Intro", "Outro", "Tag", "Vamp").
[[nodiscard]] const std::vector<SectionWord>& sectionWords(GuideLanguage language);

// A language's usual name of a section, with its number when it has one: "Coro", "Verso 2",
// "Pré-refrão"; the English name where the language has no word of its own for the kind.
[[nodiscard]] QString sectionName(SectionKind kind, GuideLanguage language, int number = 0);

// The section a name starts with, in any of the languages, case and accents aside: "Verse 2",
// "CORO", "pre chorus", "Pré-Refrão 1", "Puente - B"; none for a name that starts with no section word.
[[nodiscard]] std::optional<SectionKind> sectionKindOfName(QStringView name);
