#pragma once

// Listens to a guide for its cues: PocketSphinx (Debian's, with its US English acoustic model)
// decoding each stretch of speech in the guide against the closed grammar of the guide language's
// cue phrases, offline and on the CPU. A count-in is heard as a count, never as a cue; a cue stands
// alone (cue words run together are talk, and so are three or more words run on after one) with the
// voice quiet before and after it (a leader's "big ending" runs on from "big"; the band's entry or a
// drum hit goes on as loud; a word at the guide's first instant has no quiet before it) and said over
// most of its length (a click is no word). A cue heard so is heard again with 150 ms of what surrounds
// it (in an English guide by the model moved toward the guide's voice, learnt from the other cues
// kept: GuideVoiceAdaptation.h): one heard as another section then is doubtful and names nothing; one heard
// as the same section with another number keeps its section without a number. A word that stands as a
// cue does but is heard below the confidence floor, and a number said alone (no count: "Coro" heard as
// "cuatro"), are doubtful too: a guide's voice that said something there is never passed over in
// silence. Nor is any stretch of voice (GuideVoiceStretches.h) that nothing named and that is neither a
// count nor talk: under a band the decoder often hears a cue as silence, and the band is still told
// where a voice spoke. A cue word on the next beat of a count running up to it is the count's next number.
// A Spanish or Portuguese guide's loan words ("Vamp", "Tag", "Outro"), which its grammar does not hold,
// are listened for last, over the doubtful cues and those named with a word a loan word is heard as.

#include "helper/guide/GuideVocabulary.h"
#include "helper/guide/GuideVoiceStretches.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <span>
#include <vector>

namespace cvl::helper {

class GuideSampleFeed;

struct HeardCue {
    CueMeaning meaning;
    double startSeconds = 0;
    double endSeconds = 0;
    double confidence = 0; // the decoder's posterior, 0..1
};

struct CueRecognition {
    std::vector<HeardCue> cues;     // in time order, low-confidence and doubtful ones left out
    // In time order: heard as another section when heard again, below the floor, a number said alone
    // or a stretch of voice nothing named (no name: CueMeaning {}); no section takes their name, the
    // band is told where they are.
    std::vector<HeardCue> doubtful;
    int rejected = 0;               // cue words heard and left out: talk, no pause around, a continued count, below the floor
    QStringList words;              // every word heard, "12.34 chorus", for a developer's eyes
    QString error;                  // the recogniser could not run
};

// One word the first hearing's decoder heard, fillers left out, its 10 ms frames counted from the
// start of the guide.
struct DecodedWord {
    QString token; // the grammar's token, "coro", "verse_2", "c_one", "cuatro(2)"
    int startFrame = 0;
    int endFrame = 0;
    double posterior = 0;
    int stretch = 0; // which stretch of speech it was heard in
};

// Below this posterior a heard cue is no section.
inline constexpr double cueConfidenceFloor = 0.5;

// Mono 16-bit PCM at guideSampleRate.
// Takes the samples by value: the guide's digital silence is filled in its own copy, and a caller done
// with its audio hands it over.
CueRecognition recognizeCues(std::vector<int16_t> samples, GuideLanguage language);

// The same over a guide as it is read (GuideSampleFeed.h): decoding goes on beside the reading, and
// what is heard is what the guide read whole gives.
CueRecognition recognizeCues(GuideSampleFeed& feed, GuideLanguage language);

// The first hearing's judgement of the guide's words (every stretch's, in time order) over its
// samples: its cues, doubtful cues and rejected words are added to `result`.
void keepCues(const GuideVocabulary& vocabulary, std::span<const int16_t> samples,
    const std::vector<DecodedWord>& words, CueRecognition& result);

// Each stretch of voice (GuideVoiceStretches.h) no cue or doubtful cue of `result` overlaps, that is
// neither a count nor talk in the first hearing's `words`, added to the doubtful cues without a name.
void tellUnnamedVoice(const GuideVocabulary& vocabulary, const std::vector<VoiceStretch>& stretches,
    const std::vector<DecodedWord>& words, CueRecognition& result);

// Names the recogniser, its model and the vocabulary: a cached analysis from another is not reused.
QString recognizerVersion();

// The acoustic model's folder (Debian's pocketsphinx-en-us).
QString acousticModelPath();

} // namespace cvl::helper
