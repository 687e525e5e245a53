// The model moved toward a guide's voice: its files read, and the transform learnt from frames whose
// voice is known.
#include "helper/guide/GuideRecognizer.h"
#include "helper/guide/GuideVoiceAdaptation.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <random>

using namespace cvl::helper;

namespace {

QByteArray modelFile(const char* name)
{
    QFile file(QDir(acousticModelPath()).filePath(QString::fromLatin1(name)));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The transform's rows as numbers: for each stream its 13 by 13 matrix, its offset and its variance
// scale, after the class and stream counts.
std::vector<double> numbersOf(const QString& transform)
{
    std::vector<double> numbers;
    for (const QString& word : transform.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
        numbers.push_back(word.toDouble());
    }
    return numbers;
}

} // namespace

TEST(GuideVoiceAdaptation, TheModelsPhonesAndCodebooksAreReadAndAnythingElseIsNot)
{
    const QByteArray definition = modelFile("mdef");
    const QByteArray means = modelFile("means");
    const QByteArray variances = modelFile("variances");
    if (definition.isEmpty() || means.isEmpty() || variances.isEmpty()) {
        GTEST_SKIP() << "the speech model is not installed (scripts/install-deps)";
    }
    const std::optional<QStringList> phones = readBasePhones(definition);
    ASSERT_TRUE(phones.has_value());
    EXPECT_EQ(phones->size(), 42);
    EXPECT_EQ(phones->indexOf(QStringLiteral("SIL")), 32);
    EXPECT_EQ(phones->indexOf(QStringLiteral("AA")), 2);
    const std::optional<VoiceCodebooks> books = readCodebooks(means, variances);
    ASSERT_TRUE(books.has_value());
    EXPECT_EQ(books->phones.size(), 42);
    EXPECT_EQ(books->densities, 128);
    EXPECT_EQ(books->means.size(), 42u * 3 * 128 * 13);
    EXPECT_TRUE(std::all_of(books->variances.begin(), books->variances.end(), [](float v) { return v >= 1e-4F; }));
    ASSERT_NE(voiceCodebooks(acousticModelPath()), nullptr);
    EXPECT_EQ(voiceCodebooks(acousticModelPath())->phones, *phones);

    // Cut short anywhere, with its byte order marks spoilt, or one file for the other: nothing.
    // (The phones' names are all it reads, in its first 1.2 kB.)
    for (const qsizetype cut : { qsizetype(0), qsizetype(4), qsizetype(60), qsizetype(1080), qsizetype(1150) }) {
        EXPECT_FALSE(readBasePhones(definition.left(cut)).has_value()) << cut;
    }
    for (const qsizetype cut : { qsizetype(0), qsizetype(3), qsizetype(80), qsizetype(100), means.size() / 2, means.size() - 8 }) {
        EXPECT_FALSE(readCodebooks(means.left(cut), variances).has_value()) << cut;
        EXPECT_FALSE(readCodebooks(means, variances.left(cut)).has_value()) << cut;
    }
    QByteArray spoilt = means;
    const qsizetype data = spoilt.indexOf("endhdr\n") + 7;
    spoilt[data] = 'x';
    EXPECT_FALSE(readCodebooks(spoilt, variances).has_value());
    EXPECT_FALSE(readCodebooks(definition, variances).has_value());
    EXPECT_FALSE(readBasePhones(means).has_value());
}

TEST(GuideVoiceAdaptation, AVoiceOffsetFromTheModelIsLearntFromTheOtherWordsAndTooFewFramesLeaveItAsItIs)
{
    const VoiceCodebooks* books = voiceCodebooks(acousticModelPath());
    if (books == nullptr) {
        GTEST_SKIP() << "the speech model is not installed (scripts/install-deps)";
    }
    // Words whose frames are the model's own densities of their phones, drawn with the model's spread,
    // the first three cepstra moved by a voice's offset of about half the model's spread (the deltas
    // untouched).
    const std::array<float, voiceStreamLength> offset { 4, -3, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 };
    std::mt19937 random(7);
    const QStringList pronunciation { QStringLiteral("K AO R AH S"), QStringLiteral("B R IH JH"), QStringLiteral("IH N T R OW") };
    const auto wordOf = [&](const QString& phones, int framesAPhone, bool offsetVoice) {
        SpokenWord word { {}, { phones } };
        for (const QString& phone : phones.split(u' ')) {
            const int p = static_cast<int>(books->phones.indexOf(phone));
            for (int f = 0; f < framesAPhone; ++f) {
                VoiceFeature frame {};
                for (int s = 0; s < voiceStreams; ++s) {
                    const size_t g = (static_cast<size_t>(p) * voiceStreams + static_cast<size_t>(s)) * static_cast<size_t>(books->densities)
                        + random() % static_cast<unsigned>(books->densities);
                    for (int d = 0; d < voiceStreamLength; ++d) {
                        std::normal_distribution<double> spread(books->means[g * voiceStreamLength + static_cast<size_t>(d)],
                            std::sqrt(books->variances[g * voiceStreamLength + static_cast<size_t>(d)]));
                        frame[static_cast<size_t>(s * voiceStreamLength + d)] = static_cast<float>(spread(random))
                            + (offsetVoice && s == 0 ? offset[static_cast<size_t>(d)] : 0.0F);
                    }
                }
                word.frames.push_back(frame);
            }
        }
        return word;
    };
    for (const bool offsetVoice : { false, true }) {
        std::vector<SpokenWord> words;
        for (int n = 0; n < 40; ++n) {
            words.push_back(wordOf(pronunciation[n % 3], 6, offsetVoice));
        }
        const std::vector<double> numbers = numbersOf(voiceTransform(*books, words));
        ASSERT_EQ(numbers.size(), 2u + 3 * (1 + 13 * 13 + 13 + 13));
        // How far the first stream's means of the words' phones move, on average: the matrix (after
        // the stream's length) and the offset after it, applied to each of their densities.
        const auto matrix = [&](int i, int j) { return numbers[3 + static_cast<size_t>(i * 13 + j)]; };
        std::array<double, 3> moved {};
        int densities = 0;
        for (const QString& phone : QStringLiteral("K AO R AH S B IH JH N T OW").split(u' ')) {
            const size_t p = static_cast<size_t>(books->phones.indexOf(phone));
            for (int m = 0; m < books->densities; ++m, ++densities) {
                const float* mean = books->means.data() + (p * voiceStreams * static_cast<size_t>(books->densities) + static_cast<size_t>(m)) * voiceStreamLength;
                for (int i = 0; i < 3; ++i) {
                    double to = numbers[3 + 13 * 13 + static_cast<size_t>(i)];
                    for (int j = 0; j < 13; ++j) {
                        to += matrix(i, j) * mean[j];
                    }
                    moved[static_cast<size_t>(i)] += to - mean[i];
                }
            }
        }
        // One step of learning moves the means part of the way (a frame's nearest densities take up the
        // rest); a voice the model already fits moves them hardly at all.
        for (int d = 0; d < 3; ++d) {
            const double learnt = moved[static_cast<size_t>(d)] / densities;
            if (offsetVoice) {
                EXPECT_GT(learnt / offset[static_cast<size_t>(d)], 0.3) << d << ": " << learnt;
                EXPECT_LT(learnt / offset[static_cast<size_t>(d)], 1.1) << d << ": " << learnt;
            } else {
                EXPECT_NEAR(learnt, 0.0, 0.4) << d;
            }
        }
    }
    // Each word's transform is learnt from the words outside its group alone, exactly as if they had
    // not been said: alone in its group, or in a third of the words taken in turn.
    std::vector<SpokenWord> words;
    for (int n = 0; n < 12; ++n) {
        words.push_back(wordOf(pronunciation[n % 3], 6, n % 4 == 0));
    }
    for (const size_t groups : { words.size(), size_t(3) }) {
        const std::vector<QString> leaving = voiceTransformsLeavingOut(*books, words, groups);
        ASSERT_EQ(leaving.size(), words.size() + 1);
        for (const size_t word : { size_t(0), size_t(5) }) {
            std::vector<SpokenWord> others;
            for (size_t n = 0; n < words.size(); ++n) {
                if (n % groups != word % groups) {
                    others.push_back(words[n]);
                }
            }
            const std::vector<double> expected = numbersOf(voiceTransform(*books, others));
            const std::vector<double> got = numbersOf(leaving[word]);
            ASSERT_EQ(got.size(), expected.size()) << groups << " " << word;
            for (size_t n = 0; n < got.size(); ++n) {
                EXPECT_NEAR(got[n], expected[n], 1e-4 + 1e-4 * std::abs(expected[n])) << groups << " " << word << " " << n;
            }
        }
        // Weighed a word at a time, in another order and on one thread (as the words are heard), the
        // words' evidence gives the same transforms to the last digit.
        const VoiceWeigher weigher(*books);
        std::vector<std::optional<VoiceEvidence>> evidence(words.size());
        for (size_t n = words.size(); n-- > 0;) {
            evidence[n] = weigher.evidenceOf(words[n]);
        }
        EXPECT_EQ(voiceTransformsLeavingOut(evidence, groups), leaving) << groups;
        EXPECT_EQ(leaving[3], leaving[groups == 3 ? 0 : 3]);
        EXPECT_EQ(leaving.back(), voiceTransform(*books, words));
        EXPECT_NE(leaving[0], leaving.back());
    }

    // Under a second of frames, or words of no phone the model has: no transform; a word whose
    // others hold under a second is heard by the model as it stands.
    std::vector<SpokenWord> few { wordOf(pronunciation[0], 6, true), wordOf(pronunciation[1], 6, true) };
    EXPECT_TRUE(voiceTransform(*books, few).isEmpty());
    std::vector<SpokenWord> pair { wordOf(pronunciation[0], 12, true), wordOf(pronunciation[0], 12, true) };
    const std::vector<QString> ofPair = voiceTransformsLeavingOut(*books, pair, pair.size());
    EXPECT_TRUE(ofPair[0].isEmpty() && ofPair[1].isEmpty());
    EXPECT_FALSE(ofPair[2].isEmpty());
    EXPECT_EQ(numbersOf(unchangedVoiceTransform()).size(), 2u + 3 * (1 + 13 * 13 + 13 + 13));
    std::vector<SpokenWord> unknown(30, SpokenWord { few[0].frames, { QStringLiteral("QQ XX") } });
    EXPECT_TRUE(voiceTransform(*books, unknown).isEmpty());
}

TEST(GuideVoiceAdaptation, FeaturesAreTheStretchsNormalisedCepstraWithTheirDeltas)
{
    std::vector<std::array<float, voiceStreamLength>> cepstra(8);
    for (size_t f = 0; f < cepstra.size(); ++f) {
        cepstra[f][0] = static_cast<float>(f * f); // 0 1 4 9 16 25 36 49: mean 17.5
        cepstra[f][1] = 3;
    }
    const std::vector<VoiceFeature> features = voiceFeatures(cepstra);
    ASSERT_EQ(features.size(), 8u);
    EXPECT_FLOAT_EQ(features[4][0], 16 - 17.5F);
    EXPECT_FLOAT_EQ(features[4][1], 0);
    EXPECT_FLOAT_EQ(features[4][13], 36 - 4);        // c[6] - c[2]
    EXPECT_FLOAT_EQ(features[4][26], (49 - 9) - (25 - 1)); // (c[7] - c[3]) - (c[5] - c[1])
    EXPECT_FLOAT_EQ(features[0][13], 4 - 0);         // the first frame stands in before the stretch
    EXPECT_FLOAT_EQ(features[7][13], 49 - 25);       // and the last after it
    EXPECT_TRUE(voiceFeatures({}).empty());
}
