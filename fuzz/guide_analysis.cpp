// A guide's analysis as the engine reads it back, from its cache entries and from the guide
// listener's answer: the first byte picks the guide language, the rest is the JSON text. Any text
// reads as an analysis or as nothing; what reads writes back in a form that reads again to the same
// analysis, its cues and doubtful cues in time order within the guide, every name one of the
// language's cues (a doubtful cue may have none, and any confidence).

#include "helper/guide/GuideAnalysis.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace cvl::helper;

namespace {

void check(bool condition, int line = __builtin_LINE())
{
    if (!condition) {
        std::fprintf(stderr, "check failed: %s:%d\n", __FILE__, line);
        std::abort();
    }
}

void checkCues(const std::vector<HeardCue>& cues, const GuideVocabulary& vocabulary, double audioSeconds, bool doubtful)
{
    double previous = 0;
    for (const HeardCue& cue : cues) {
        check(cue.startSeconds >= previous && cue.startSeconds <= audioSeconds);
        check(cue.endSeconds >= cue.startSeconds && cue.endSeconds <= audioSeconds + 1);
        check(cue.confidence >= (doubtful ? 0.0 : cueConfidenceFloor) && cue.confidence <= 1);
        check(std::any_of(vocabulary.cues.begin(), vocabulary.cues.end(),
                  [&](const GuideVocabulary::Word& word) { return word.meaning == cue.meaning; })
            || (doubtful && cue.meaning == CueMeaning {}));
        previous = cue.startSeconds;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) {
        return 0;
    }
    const GuideLanguage language = data[0] % 3 == 0 ? GuideLanguage::english
        : data[0] % 3 == 1                          ? GuideLanguage::spanish
                                                    : GuideLanguage::portuguese;
    const QByteArray text(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
    const QJsonDocument document = QJsonDocument::fromJson(text);
    const std::optional<GuideAnalysis> read = analysisFromJson(document.object(), language);
    if (!read) {
        return 0;
    }
    check(read->outcome != GuideAnalysis::Outcome::failed || (read->cues.empty() && read->doubtful.empty()));
    check(read->outcome != GuideAnalysis::Outcome::cues || !read->cues.empty());
    check(read->outcome != GuideAnalysis::Outcome::silent || read->cues.empty());
    const GuideVocabulary& vocabulary = guideVocabulary(language);
    checkCues(read->cues, vocabulary, read->audioSeconds, false);
    checkCues(read->doubtful, vocabulary, read->audioSeconds, true);
    const QJsonObject written = analysisJson(*read);
    const std::optional<GuideAnalysis> again = analysisFromJson(written, language);
    check(again.has_value());
    check(analysisJson(*again) == written);
    return 0;
}
