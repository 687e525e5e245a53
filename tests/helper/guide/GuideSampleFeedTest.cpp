// A guide decoded as it is read is heard exactly as the guide read whole: the same words at the same
// frames, the same cues, doubtful cues and confidences, however the reading cuts its samples into
// pieces (through a run of digital silence, across the decoder's chunks), however far ahead of the
// decoder it is (the cues' second hearing is prepared over what is read so far, on the decoder's own
// samples) and whatever the reader said of the guide's length beforehand (the decoder's buffer is
// outgrown while the work ahead still reads it); and a guide whose reading fails half way fails its
// hearing.
#include "GuideCorpus.h"

#include "helper/guide/GuideAnalysis.h"
#include "helper/guide/GuideAudio.h"
#include "helper/guide/GuideRecognizer.h"
#include "helper/guide/GuideSampleFeed.h"

#include <gtest/gtest.h>

#include <QStandardPaths>

#include <chrono>
#include <string>
#include <thread>
#include <utility>

using namespace cvl::helper;
using namespace cvl::test;
using namespace Qt::Literals::StringLiterals;

namespace {

// Every cue as "name number start end confidence", to compare two hearings to the last digit.
QStringList exactly(const std::vector<HeardCue>& cues)
{
    QStringList out;
    for (const HeardCue& cue : cues) {
        out.append(u"%1 %2 %3 %4 %5"_s.arg(cue.meaning.name)
                       .arg(cue.meaning.number)
                       .arg(cue.startSeconds, 0, 'g', 17)
                       .arg(cue.endSeconds, 0, 'g', 17)
                       .arg(cue.confidence, 0, 'g', 17));
    }
    return out;
}

// What the reader says of the guide's length before it reads.
enum class Told {
    nothing,
    truth,
    fewer, // a header that says half the samples it gives
    more, // one that says twice as many
};

// How the reader keeps up.
enum class Reading {
    fast, // as a file is read: far ahead of the decoder
    // A piece at a time, slower than the decoder hears them: the decoder waits for each, and the second
    // hearing's work on the cues kept so far is done over samples that end just past them.
    paced,
};

// The samples handed over from another thread in pieces of uneven sizes, some shorter than a run of
// digital silence the hearing fills, some longer than the decoder's chunks.
CueRecognition heardInPieces(const std::vector<int16_t>& samples, GuideLanguage language, Told told, Reading reading)
{
    GuideSampleFeed feed;
    const size_t said[] = { 0, samples.size(), samples.size() / 2, samples.size() * 2 };
    if (told != Told::nothing) {
        feed.expect(said[static_cast<size_t>(told)]);
    }
    std::thread reader([&] {
        static constexpr size_t sizes[] = { 1, 159, 160, 1023, 1025, 4097, 37, 2731, 8000 };
        size_t at = 0;
        for (size_t n = 0; at < samples.size(); ++n) {
            const size_t count = std::min(sizes[n % std::size(sizes)], samples.size() - at);
            feed.append(samples.data() + at, count);
            at += count;
            if (reading == Reading::paced) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        }
        feed.finish(false);
    });
    CueRecognition heard = recognizeCues(feed, language);
    reader.join();
    return heard;
}

TEST(GuideSampleFeed, AGuideDecodedAsItIsReadIsHeardAsReadWhole)
{
    if (QStandardPaths::findExecutable(u"espeak-ng"_s).isEmpty()) {
        GTEST_SKIP() << "espeak-ng is not installed (scripts/install-deps)";
    }
    std::vector<CorpusGuide> guides;
    for (const CorpusGuide& guide : guideCorpus()) {
        if (guide.language == u"en"_s && guides.empty()) {
            CorpusGuide zeros = guide;
            zeros.name += u"-zeros"_s;
            zeros.digitalSilence = true;
            guides.push_back(zeros);
        }
        if (guide.language == u"es"_s && guides.size() == 1) {
            guides.push_back(guide);
        }
    }
    ASSERT_EQ(guides.size(), 2u);
    for (const CorpusGuide& guide : guides) {
        const QString path = makeGuide(guide);
        ASSERT_FALSE(path.isEmpty()) << guide.name.toStdString();
        const GuideLanguage language = guide.language == u"es"_s ? GuideLanguage::spanish : GuideLanguage::english;
        const GuideAudio audio = readGuideAudio(path, guideListeningSeconds);
        ASSERT_TRUE(audio.error.isEmpty()) << audio.error.toStdString();
        const CueRecognition whole = recognizeCues(audio.samples, language);
        ASSERT_TRUE(whole.error.isEmpty()) << whole.error.toStdString();
        ASSERT_FALSE(whole.cues.empty()) << guide.name.toStdString();

        const std::pair<Told, Reading> readings[]
            = { { Told::truth, Reading::fast }, { Told::truth, Reading::paced }, { Told::nothing, Reading::fast },
                  { Told::fewer, Reading::fast }, { Told::fewer, Reading::paced }, { Told::more, Reading::fast } };
        for (const auto& [told, reading] : readings) {
            const CueRecognition pieces = heardInPieces(audio.samples, language, told, reading);
            const std::string name = guide.name.toStdString() + (reading == Reading::paced ? " paced" : " fast")
                + " told " + std::to_string(static_cast<int>(told));
            EXPECT_EQ(pieces.words, whole.words) << name;
            EXPECT_EQ(exactly(pieces.cues), exactly(whole.cues)) << name;
            EXPECT_EQ(exactly(pieces.doubtful), exactly(whole.doubtful)) << name;
            EXPECT_EQ(pieces.rejected, whole.rejected) << name;
        }

        // As the guide listener runs it: the reader on its own thread, feeding the decoder.
        const GuideAnalysis listened = listenToGuideHere(path, language);
        EXPECT_EQ(exactly(listened.cues), exactly(whole.cues)) << guide.name.toStdString();
        EXPECT_EQ(exactly(listened.doubtful), exactly(whole.doubtful)) << guide.name.toStdString();
        EXPECT_DOUBLE_EQ(listened.audioSeconds, static_cast<double>(audio.samples.size()) / guideSampleRate);
    }
}

// Another thread may still read what the listener took: its buffer is never moved while what comes
// fits in the room said, and one it outgrows is handed back whole rather than freed.
TEST(GuideSampleFeed, TheListenersBufferMovesOnlyWhenOutgrownAndIsHandedBack)
{
    GuideSampleFeed feed;
    feed.expect(1000);
    const std::vector<int16_t> piece(400, 7);
    std::vector<int16_t> samples;
    std::vector<int16_t> outgrown;
    feed.append(piece.data(), piece.size());
    ASSERT_TRUE(feed.take(samples, outgrown));
    EXPECT_TRUE(outgrown.empty());
    const int16_t* first = samples.data();
    feed.append(piece.data(), piece.size());
    ASSERT_TRUE(feed.take(samples, outgrown));
    EXPECT_EQ(samples.data(), first);
    EXPECT_TRUE(outgrown.empty());

    // More than the guide said.
    feed.append(piece.data(), piece.size());
    feed.finish(false);
    ASSERT_TRUE(feed.take(samples, outgrown));
    EXPECT_EQ(samples, std::vector<int16_t>(1200, 7));
    ASSERT_EQ(outgrown.data(), first);
    EXPECT_EQ(outgrown, std::vector<int16_t>(800, 7));
    EXPECT_FALSE(feed.take(samples, outgrown));
    EXPECT_TRUE(feed.drained());
}

TEST(GuideSampleFeed, AGuideWhoseReadingFailsHalfWayFailsItsHearing)
{
    GuideSampleFeed feed;
    const std::vector<int16_t> some(guideSampleRate * 2, 100);
    feed.append(some.data(), some.size());
    feed.finish(true);
    const CueRecognition heard = recognizeCues(feed, GuideLanguage::english);
    EXPECT_FALSE(heard.error.isEmpty());
    EXPECT_TRUE(heard.cues.empty());
}

} // namespace
