#pragma once

// The engine's template check words its evidence, its reasons and its questions in English, for its
// own log as much as for the user. The question sheet shows them in the app's language: each
// sentence the engine is known to write is looked up in the app's strings with the names it quotes
// kept as they are; a sentence it does not know is shown as the engine wrote it.

#include <QString>

[[nodiscard]] QString ctLocalizedEngineText(const QString& text);

// A stems answer's code ("keys", "any") named in the screen's language; an unknown code as it is.
[[nodiscard]] QString ctStemsDisplayName(const QString& stems);

// Whether the text is one of the engine's sentences that has words in the app's strings. The
// engine's own tests hold its sentences to this, so a sentence it rewords cannot fall back to
// English unnoticed.
[[nodiscard]] bool ctIsKnownEngineText(const QString& text);
