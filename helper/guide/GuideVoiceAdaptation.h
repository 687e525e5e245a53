#pragma once

// A guide is said by one voice, and seldom one like the voices the acoustic model learnt from. Before
// a guide's cue is heard again, the model's Gaussian means are moved toward that voice: one linear
// transform per feature stream (mean-only MLLR), learnt from the frames of the other cues the first
// hearing kept, each frame labelled with its phone by aligning the cue word's phones to the frames. The model
// is phonetically tied (one codebook of Gaussians for each base phone), so a frame's phone names the
// Gaussians it is scored against.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

namespace cvl::helper {

// Cepstra, their deltas and double deltas, as the decoder sees them: the model's three streams.
inline constexpr int voiceStreams = 3;
inline constexpr int voiceStreamLength = 13;
inline constexpr int voiceFeatureLength = voiceStreams * voiceStreamLength;
using VoiceFeature = std::array<float, voiceFeatureLength>;

// The model's codebooks, read from its files: for each base phone, in each stream, the densities'
// means and variances.
struct VoiceCodebooks {
    QStringList phones; // base phones, a codebook each, in the model's order
    int densities = 0;
    std::vector<float> means;     // [phone][stream][density][streamLength]
    std::vector<float> variances; // the same, floored as the decoder floors them
};

// The model folder's codebooks, or nothing when its files are not a phonetically tied model of three
// 13-coefficient streams (another model is heard unadapted). Read once per folder and process.
const VoiceCodebooks* voiceCodebooks(const QString& modelFolder);

// Readers of the model's files, each bounded by the bytes given: nothing for a file of another kind,
// another byte order's garbage, or one cut short.
std::optional<QStringList> readBasePhones(const QByteArray& binaryModelDefinition);
std::optional<VoiceCodebooks> readCodebooks(const QByteArray& means, const QByteArray& variances);

// A word as the first hearing heard it: its frames, and each way the dictionary says it, in phones.
struct SpokenWord {
    std::vector<VoiceFeature> frames;
    QStringList pronunciations;
};

// The transform in PocketSphinx's MLLR text form (ps_mllr_read), or an empty string when the words
// hold too few frames to learn from (under a second) or name no phone of the model.
QString voiceTransform(const VoiceCodebooks& codebooks, const std::vector<SpokenWord>& words);

// What a word's frames say about the voice: for each stream and each row of its transform, the row's
// system (a symmetric 14 by 14 matrix and its right-hand side), summed over the Gaussians its frames
// were shared among; and how many frames it took. Evidence adds up word by word, and a word's can be
// taken out of the sum again.
struct VoiceEvidence {
    static constexpr size_t rowLength
        = voiceStreamLength + 1; // a row of a stream's transform: its offset, then its matrix
    static constexpr size_t systemLength = rowLength * rowLength + rowLength;

    size_t frames = 0;
    std::vector<double> systems = std::vector<double>(voiceStreams * voiceStreamLength * systemLength, 0.0);

    double* system(int stream, int row)
    {
        return systems.data() + static_cast<size_t>(stream * voiceStreamLength + row) * systemLength;
    }
    const double* system(int stream, int row) const
    {
        return systems.data() + static_cast<size_t>(stream * voiceStreamLength + row) * systemLength;
    }
    void add(const VoiceEvidence& other, double sign);
};

// Weighs one word at a time for what it says about the voice, so that a guide's words can be weighed
// as they are heard, on any thread; the transforms are then learnt from their evidence.
class VoiceWeigher {
public:
    explicit VoiceWeigher(const VoiceCodebooks& codebooks);
    ~VoiceWeigher();
    VoiceWeigher(const VoiceWeigher&) = delete;
    VoiceWeigher& operator=(const VoiceWeigher&) = delete;

    // The word's frames, each labelled with its phone by the pronunciation that fits them best, and the
    // evidence they give; nothing when no pronunciation can be laid over them.
    std::optional<VoiceEvidence> evidenceOf(const SpokenWord& word) const;

private:
    struct Scoring;
    std::unique_ptr<const Scoring> m_scoring;
};

// For each word, the transform learnt from the words outside its group (word n is in group n modulo
// `groups`; as many groups as words leaves each word alone out), then the one learnt from them all: a
// word heard again by the model moved by its own frames would be moved toward the name it was first
// heard as, right or wrong, and so vouch for itself.
std::vector<QString> voiceTransformsLeavingOut(
    const VoiceCodebooks& codebooks, const std::vector<SpokenWord>& words, size_t groups);

// The same from each word's evidence (nothing for a word no pronunciation could be laid over), added
// up in the words' order: the same transforms as from the words themselves.
std::vector<QString> voiceTransformsLeavingOut(
    const std::vector<std::optional<VoiceEvidence>>& evidence, size_t groups);

// The transform that leaves the model as it is.
QString unchangedVoiceTransform();

// Cepstra of one stretch to the decoder's features: each coefficient less its mean over the stretch
// (the decoder's batch normalisation), then the deltas (c[t+2] - c[t-2]) and double deltas
// (d[t+1] - d[t-1]), the stretch's first and last frames standing in beyond its ends.
std::vector<VoiceFeature> voiceFeatures(const std::vector<std::array<float, voiceStreamLength>>& cepstra);

} // namespace cvl::helper
