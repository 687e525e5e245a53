#pragma once

// What the ready card tells the band about cues the engine heard in a guide and could not name: for
// each song, the bars whose locators to check, in the screen's language. The engine's warnings
// message says the same in its own words; that sentence is taken out of it, so it is told once.

#include "protocol/EngineBuildResult.h"

#include <QString>
#include <QStringList>

// One paragraph a song, in the engine's order.
QStringList doubtfulCuesParagraphs(const EngineBuildResult& result);

// The engine's warnings message without its sentences on doubtful cues, trimmed.
QString withoutDoubtfulCues(const QString& message, const EngineBuildResult& result);
