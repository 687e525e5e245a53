/*
 * Learns from words already recognised how one voice differs from the acoustic model, and writes
 * the difference as a linear transform of the model's means (maximum likelihood linear regression,
 * MLLR). The model's files are parsed into codebooks, kept per folder, and cepstra become feature
 * frames in the model's layout. A word's frames are aligned to the phones of its best
 * pronunciation and reduced to sums for a set of linear equations. Those sums add and subtract, so
 * transforms that leave out some words come from one pass of scoring. Solving the equations gives
 * the transform's text, or an empty string where there is too little to learn from.
 */
#include "helper/guide/GuideVoiceAdaptation.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

using namespace Qt::Literals::StringLiterals;

namespace cvl::helper {

namespace {

// The model's files are a few megabytes; anything larger is not the model.
constexpr qint64 largestModelFile = 64 * 1024 * 1024;
// The decoder's floor under a variance (PocketSphinx's -varfloor).
constexpr float varianceFloor = 1e-4F;
// Under a second of cue words is too little to learn a voice from.
constexpr size_t fewestFrames = 100;
// How strongly the transform is held to leaving the model as it is, in frames' worth of evidence
// spread over the words' frames: enough that a guide of a few cues cannot bend the model far.
constexpr double holdToTheModel = 5;
// The natural logarithm of 2 pi, which enters a Gaussian's log density once per dimension.
constexpr double logTwoPi = 1.8378770664093453;

// A file that cannot be opened or is too large comes back as empty bytes, which the parsers below
// refuse at their signature check, so callers need no separate error path.
QByteArray readModelFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > largestModelFile) {
        return {};
    }
    return file.readAll();
}

// A bounded reader of the model's binary numbers in the file's byte order.
class Reader {
public:
    // Only a reference to the bytes is kept, so they must outlive the reader. A start past the end
    // is allowed: the first read then gives nothing.
    Reader(const QByteArray& bytes, qsizetype at, bool swapped)
        : m_bytes(bytes)
        , m_at(at)
        , m_swapped(swapped)
    {
    }
    std::optional<uint32_t> word()
    {
        // Compares what is left rather than adding to the position, so a short or overrun buffer
        // is caught before the copy. The position stays put on failure.
        if (m_at < 0 || m_bytes.size() - m_at < 4) {
            return std::nullopt;
        }
        uint32_t value = 0;
        // Copied rather than read through a cast pointer, because the numbers follow a text header
        // of arbitrary length and may not be aligned.
        std::memcpy(&value, m_bytes.constData() + m_at, 4);
        m_at += 4;
        return m_swapped ? __builtin_bswap32(value) : value;
    }
    std::optional<float> real()
    {
        const std::optional<uint32_t> bits = word();
        if (!bits) {
            return std::nullopt;
        }
        float value = 0;
        std::memcpy(&value, &*bits, 4);
        return value;
    }
    qsizetype at() const { return m_at; }
    qsizetype left() const { return m_bytes.size() - m_at; }

private:
    const QByteArray& m_bytes;
    qsizetype m_at;
    bool m_swapped;
};

// One parsed parameter file, means or variances alike. The values keep the file's flat order,
// which is also the order Scorer::at counts in, so they can be used without rearranging.
struct GaussianFile {
    uint32_t codebooks = 0;
    uint32_t densities = 0;
    std::vector<float> values; // [codebook][stream][density][streamLength]
};

// SphinxTrain's parameter file: a text header ending "endhdr\n", a byte-order mark, then the sizes and
// the numbers.
std::optional<GaussianFile> readGaussianFile(const QByteArray& bytes)
{
    static const QByteArray end = "endhdr\n"_ba;
    if (!bytes.startsWith("s3\n")) {
        return std::nullopt;
    }
    const qsizetype header = bytes.indexOf(end);
    if (header < 0) {
        return std::nullopt;
    }
    const qsizetype data = header + end.size();
    Reader probe(bytes, data, false);
    const std::optional<uint32_t> mark = probe.word();
    // The mark is read in the machine's own order: 0x11223344 means the file matches it, the
    // reverse means the bytes of each later number must be swapped. Anything else is not this
    // format.
    if (!mark || (*mark != 0x11223344U && *mark != 0x44332211U)) {
        return std::nullopt;
    }
    Reader in(bytes, data + 4, *mark != 0x11223344U);
    const std::optional<uint32_t> codebooks = in.word();
    const std::optional<uint32_t> streams = in.word();
    const std::optional<uint32_t> densities = in.word();
    // The bounds keep the 64-bit product below from overflowing and refuse a model whose streams
    // differ from the layout used throughout here.
    if (!codebooks || !streams || !densities || *streams != voiceStreams || *codebooks == 0 || *codebooks > 4096
        || *densities == 0 || *densities > 4096) {
        return std::nullopt;
    }
    for (int s = 0; s < voiceStreams; ++s) {
        // An empty optional compares unequal to a number, so a file that ends here is refused by
        // the same test as a wrong stream length.
        if (in.word() != static_cast<uint32_t>(voiceStreamLength)) {
            return std::nullopt;
        }
    }
    const uint64_t count = static_cast<uint64_t>(*codebooks) * *densities * voiceFeatureLength;
    const std::optional<uint32_t> block = in.word();
    // The stated size must equal the product of the dimensions and the bytes must really be there.
    // This comes before the reserve, so a short file cannot ask for a large allocation.
    if (!block || *block != count || static_cast<uint64_t>(in.left()) < count * 4) {
        return std::nullopt;
    }
    GaussianFile file { *codebooks, *densities, {} };
    file.values.reserve(count);
    for (uint64_t n = 0; n < count; ++n) {
        const std::optional<float> value = in.real();
        if (!value || !std::isfinite(*value)) {
            return std::nullopt;
        }
        file.values.push_back(*value);
    }
    return file;
}

// Solves a x = b for a small symmetric system by Gaussian elimination with partial pivoting; false
// when it is singular.
template <size_t N>
bool solve(std::array<std::array<double, N>, N> a, std::array<double, N> b, std::array<double, N>& x)
{
    // Forward elimination: the row with the largest entry in this column is moved up first, which
    // keeps the factors at or below 1 in size and limits rounding error. The system was passed by
    // value, so the caller's copy is not altered.
    for (size_t col = 0; col < N; ++col) {
        size_t pivot = col;
        for (size_t row = col + 1; row < N; ++row) {
            if (std::abs(a[row][col]) > std::abs(a[pivot][col])) {
                pivot = row;
            }
        }
        // Written as a negated comparison so that a NaN pivot also counts as singular.
        if (!(std::abs(a[pivot][col]) > 1e-12)) {
            return false;
        }
        std::swap(a[col], a[pivot]);
        std::swap(b[col], b[pivot]);
        for (size_t row = col + 1; row < N; ++row) {
            const double f = a[row][col] / a[col][col];
            for (size_t k = col; k < N; ++k) {
                a[row][k] -= f * a[col][k];
            }
            b[row] -= f * b[col];
        }
    }
    // Back substitution from the last unknown up: when a row is reached, the unknowns to its right
    // are already known.
    for (size_t row = N; row-- > 0;) {
        double sum = b[row];
        for (size_t k = row + 1; k < N; ++k) {
            sum -= a[row][k] * x[k];
        }
        x[row] = sum / a[row][row];
    }
    return std::all_of(x.begin(), x.end(), [](double v) { return std::isfinite(v); });
}

// Scores frames against codebooks: each density's log likelihood in one stream, and the codebook's
// (its densities equally weighted; the senones' own weights are in the model's packed tables).
class Scorer {
public:
    // Works out once per density what does not depend on the frame: the inverse variances and the
    // log normalising term. Variances must be above zero, which readCodebooks ensures with its
    // floor. The codebooks are held by reference and must outlive the scorer.
    explicit Scorer(const VoiceCodebooks& books)
        : m_books(books)
        , m_constant(books.phones.size() * voiceStreams * static_cast<size_t>(books.densities))
        , m_inverse(books.variances.size())
    {
        std::transform(books.variances.begin(), books.variances.end(), m_inverse.begin(), [](float v) { return 1.0F / v; });
        for (size_t g = 0; g < m_constant.size(); ++g) {
            double sum = 0;
            for (int d = 0; d < voiceStreamLength; ++d) {
                sum += logTwoPi + std::log(static_cast<double>(books.variances[g * voiceStreamLength + d]));
            }
            m_constant[g] = -0.5 * sum;
        }
    }
    // The flat number of a density, shared by the constants, the means and the evidence. With 3
    // streams and 128 densities, phone 2, stream 1, density 5 is (2 * 3 + 1) * 128 + 5 = 901. Its
    // means start at that number times voiceStreamLength.
    size_t at(int phone, int stream, int density) const
    {
        return (static_cast<size_t>(phone) * voiceStreams + static_cast<size_t>(stream))
            * static_cast<size_t>(m_books.densities)
            + static_cast<size_t>(density);
    }
    double density(const VoiceFeature& frame, int phone, int stream, int density) const
    {
        const size_t g = at(phone, stream, density);
        const float* mean = m_books.means.data() + g * voiceStreamLength;
        const float* inverse = m_inverse.data() + g * voiceStreamLength;
        const float* x = frame.data() + stream * voiceStreamLength;
        float sum = 0;
        for (int d = 0; d < voiceStreamLength; ++d) {
            const float diff = x[d] - mean[d];
            sum += diff * diff * inverse[d];
        }
        return m_constant[g] - 0.5 * static_cast<double>(sum);
    }
    // The stream's densities' log likelihoods, and their log sum less the log of their count.
    double codebook(const VoiceFeature& frame, int phone, int stream, std::vector<double>& each) const
    {
        each.resize(static_cast<size_t>(m_books.densities));
        double best = -std::numeric_limits<double>::infinity();
        for (int m = 0; m < m_books.densities; ++m) {
            each[static_cast<size_t>(m)] = density(frame, phone, stream, m);
            best = std::max(best, each[static_cast<size_t>(m)]);
        }
        // The exponentials are taken relative to the best value, because log likelihoods far below
        // zero would underflow to 0. Two densities at -1000 each give exp(0) = 1, sum 2, and a
        // result of -1000 + log(2 / 2) = -1000.
        double sum = 0;
        for (const double value : each) {
            sum += std::exp(value - best);
        }
        return best + std::log(sum / m_books.densities);
    }
    // The phone's score for aligning: in each stream its best density alone, as the decoder's own
    // search nearly has it, at a fraction of the cost of summing them all.
    double phone(const VoiceFeature& frame, int phone) const
    {
        double sum = 0;
        for (int s = 0; s < voiceStreams; ++s) {
            double best = -std::numeric_limits<double>::infinity();
            for (int m = 0; m < m_books.densities; ++m) {
                best = std::max(best, density(frame, phone, s, m));
            }
            sum += best;
        }
        return sum;
    }

private:
    const VoiceCodebooks& m_books;
    std::vector<double> m_constant;
    std::vector<float> m_inverse;
};

// The phone of each frame: the word's phones in order over its frames, each at least one frame, where
// they score best (Viterbi). Its score too, to choose among the word's pronunciations.
// A word's frames scored against each phone its pronunciations name, once for all of them.
using PhoneScores = std::map<int, std::vector<double>>;

std::optional<std::pair<double, std::vector<int>>> align(
    const Scorer& scorer, const std::vector<VoiceFeature>& frames, const std::vector<int>& phones, PhoneScores& scores)
{
    const size_t t = frames.size();
    const size_t n = phones.size();
    // Each phone needs a frame of its own, so fewer frames than phones cannot be aligned. An empty
    // phone list, which evidenceOf passes for a pronunciation with an unknown phone, ends here
    // too.
    if (n == 0 || t < n) {
        return std::nullopt;
    }
    for (const int phone : phones) {
        // A phone shared by several pronunciations is scored once. The cache is keyed by phone
        // alone, so it must not be reused for another word's frames.
        if (scores.contains(phone)) {
            continue;
        }
        std::vector<double>& row = scores[phone];
        for (const VoiceFeature& frame : frames) {
            row.push_back(scorer.phone(frame, phone));
        }
    }
    const double none = -std::numeric_limits<double>::infinity();
    std::vector<std::vector<double>> best(t, std::vector<double>(n, none));
    std::vector<std::vector<uint8_t>> moved(t, std::vector<uint8_t>(n, 0));
    // Only the first phone can hold the first frame; the other cells of that row stay unreachable,
    // which forces a path to begin at the word's start.
    best[0][0] = scores[phones[0]][0];
    for (size_t f = 1; f < t; ++f) {
        for (size_t j = 0; j < n; ++j) {
            const double stay = best[f - 1][j];
            const double move = j > 0 ? best[f - 1][j - 1] : none;
            // Remembers whether the best path entered this phone at this frame or was already in
            // it; a tie stays. For the first phone a move is minus infinity and never wins, so the
            // walk back cannot step below phone 0.
            moved[f][j] = move > stay ? 1 : 0;
            const double from = std::max(stay, move);
            best[f][j] = from == none ? none : from + scores[phones[j]][f];
        }
    }
    if (best[t - 1][n - 1] == none) {
        return std::nullopt;
    }
    std::vector<int> labels(t);
    size_t j = n - 1;
    // Walks back from the last phone at the last frame. With scores -1, -1, -5 for phone A and -5,
    // -2, -1 for phone B, the last cell is reached by a move from A's -2 and totals -3, so the
    // labels are A, A, B; A, B, B would total -4.
    for (size_t f = t; f-- > 0;) {
        labels[f] = phones[j];
        if (f > 0 && moved[f][j]) {
            --j;
        }
    }
    return std::make_pair(best[t - 1][n - 1], labels);
}

} // namespace

std::optional<QStringList> readBasePhones(const QByteArray& bytes)
{
    // The binary model definition: "BMDF", a text description of its layout, then ten 32-bit sizes
    // from a four-byte boundary (base phones first, the silence phone's number last) and the base
    // phones' names, each ending in a zero byte.
    static const QByteArray end = "END FILE FORMAT DESCRIPTION\n"_ba;
    if (!bytes.startsWith("BMDF")) {
        return std::nullopt;
    }
    qsizetype at = bytes.indexOf(end);
    if (at < 0) {
        return std::nullopt;
    }
    at += end.size();
    // Rounds up to the next multiple of four, counted from the start of the file: 45 becomes 48,
    // and 48 stays 48.
    at = (at + 3) / 4 * 4;
    // No byte-order mark is consulted here, so both orders are tried and the one giving plausible
    // sizes is taken. A count of 40 read in the wrong order is 671088640, far over the limit, and
    // the loop moves on.
    for (const bool swapped : { false, true }) {
        Reader in(bytes, at, swapped);
        const std::optional<uint32_t> count = in.word();
        if (!count || *count == 0 || *count > 1024) {
            continue;
        }
        std::optional<uint32_t> silence;
        // Reads the nine sizes after the count and keeps only the last, the silence phone's
        // number. It also leaves the reader where the names begin.
        for (int n = 1; n < 10; ++n) {
            silence = in.word();
        }
        if (!silence || *silence >= *count) {
            continue;
        }
        QStringList phones;
        qsizetype from = in.at();
        while (phones.size() < static_cast<qsizetype>(*count)) {
            const qsizetype zero = bytes.indexOf('\0', from);
            // One test covers both a missing terminator (-1) and an empty name. By now the byte
            // order is accepted, so a bad name refuses the file instead of trying the other order.
            if (zero <= from || zero - from > 16) {
                return std::nullopt;
            }
            const QByteArray name = bytes.mid(from, zero - from);
            if (!std::all_of(name.begin(), name.end(), [](char c) { return c > ' ' && c < 127; })) {
                return std::nullopt;
            }
            phones.append(QString::fromLatin1(name));
            from = zero + 1;
        }
        // Cross-checks the sizes against the names: if the silence number does not point at "SIL",
        // the layout was not what was assumed.
        if (phones.at(static_cast<qsizetype>(*silence)) != u"SIL"_s) {
            return std::nullopt;
        }
        return phones;
    }
    return std::nullopt;
}

// Means and variances must have the same shape, because one density number indexes both. The phone
// list gets the right length but empty names; voiceCodebooks fills them in, and until then no
// pronunciation can be matched.
std::optional<VoiceCodebooks> readCodebooks(const QByteArray& means, const QByteArray& variances)
{
    const std::optional<GaussianFile> m = readGaussianFile(means);
    std::optional<GaussianFile> v = readGaussianFile(variances);
    if (!m || !v || m->codebooks != v->codebooks || m->densities != v->densities) {
        return std::nullopt;
    }
    for (float& value : v->values) {
        if (value < 0) {
            return std::nullopt;
        }
        // Lifts tiny and zero variances to the floor, so the scorer's inverse and logarithm stay
        // finite.
        value = std::max(value, varianceFloor);
    }
    VoiceCodebooks books;
    books.densities = static_cast<int>(m->densities);
    books.means = m->values;
    books.variances = std::move(v->values);
    books.phones = QStringList(static_cast<qsizetype>(m->codebooks));
    return books;
}

// Reads a model folder once per process and hands out a pointer that stays valid, since entries
// are not removed or replaced. The lock is held while reading, so a second caller waits instead of
// parsing again. A folder that fails keeps its null entry and is not tried again.
const VoiceCodebooks* voiceCodebooks(const QString& modelFolder)
{
    static std::mutex lock;
    static std::map<QString, std::unique_ptr<VoiceCodebooks>> read;
    const std::lock_guard guard(lock);
    if (const auto found = read.find(modelFolder); found != read.end()) {
        return found->second.get();
    }
    std::unique_ptr<VoiceCodebooks>& entry = read[modelFolder];
    const QDir folder(modelFolder);
    const std::optional<QStringList> phones = readBasePhones(readModelFile(folder.filePath(u"mdef"_s)));
    std::optional<VoiceCodebooks> books
        = readCodebooks(readModelFile(folder.filePath(u"means"_s)), readModelFile(folder.filePath(u"variances"_s)));
    // Phonetically tied: one codebook for each base phone, in the same order.
    if (phones && books && books->phones.size() == phones->size()) {
        books->phones = *phones;
        entry = std::make_unique<VoiceCodebooks>(std::move(*books));
    }
    return entry.get();
}

// Makes the three blocks of a frame: the cepstrum less its average over the given frames, its
// change, and the change of that change. The average depends on the whole input, so the same frame
// gives other features when passed with different neighbours.
std::vector<VoiceFeature> voiceFeatures(const std::vector<std::array<float, voiceStreamLength>>& cepstra)
{
    const size_t t = cepstra.size();
    std::vector<VoiceFeature> out(t);
    if (t == 0) {
        return out;
    }
    std::array<double, voiceStreamLength> mean {};
    for (const auto& frame : cepstra) {
        for (int d = 0; d < voiceStreamLength; ++d) {
            mean[static_cast<size_t>(d)] += frame[static_cast<size_t>(d)];
        }
    }
    std::vector<std::array<float, voiceStreamLength>> c(t);
    for (size_t f = 0; f < t; ++f) {
        for (size_t d = 0; d < voiceStreamLength; ++d) {
            c[f][d] = static_cast<float>(cepstra[f][d] - mean[d] / static_cast<double>(t));
        }
    }
    // Frames before the first or after the last repeat the edge frame, so short inputs work and
    // the output has as many frames as the input.
    const auto at = [&](long f) -> const std::array<float, voiceStreamLength>& {
        return c[static_cast<size_t>(std::clamp(f, 0L, static_cast<long>(t) - 1))];
    };
    for (size_t f = 0; f < t; ++f) {
        const long n = static_cast<long>(f);
        for (size_t d = 0; d < voiceStreamLength; ++d) {
            out[f][d] = c[f][d];
            out[f][voiceStreamLength + d] = at(n + 2)[d] - at(n - 2)[d];
            // The difference between the change one frame later and one frame earlier. For a
            // cepstrum growing as n squared, the change above is 8n, and this is 8(n + 1) - 8(n -
            // 1) = 16.
            out[f][2 * voiceStreamLength + d] = (at(n + 3)[d] - at(n - 1)[d]) - (at(n + 1)[d] - at(n - 3)[d]);
        }
    }
    return out;
}

namespace {

// A row of the transform: the offset first, then one coefficient per mean of the stream.
constexpr size_t rowLength = VoiceEvidence::rowLength;

// The word's frames, each labelled with its phone by the pronunciation that fits them best, and the
// evidence they give; nothing when no pronunciation can be laid over them.
std::optional<VoiceEvidence> evidenceOf(const VoiceCodebooks& books, const Scorer& scorer, const SpokenWord& word)
{
    std::optional<std::pair<double, std::vector<int>>> chosen;
    PhoneScores scores;
    for (const QString& pronunciation : word.pronunciations) {
        std::vector<int> phones;
        for (const QString& phone : pronunciation.split(u' ', Qt::SkipEmptyParts)) {
            const qsizetype index = books.phones.indexOf(phone);
            // One phone the model lacks rules out the whole pronunciation: the emptied list makes
            // align return nothing, and the word's other pronunciations are still tried.
            if (index < 0) {
                phones.clear();
                break;
            }
            phones.push_back(static_cast<int>(index));
        }
        std::optional<std::pair<double, std::vector<int>>> aligned = align(scorer, word.frames, phones, scores);
        // The scores can be compared directly because each pronunciation is laid over the same
        // frames. On a tie the one listed first stays.
        if (aligned && (!chosen || aligned->first > chosen->first)) {
            chosen = std::move(aligned);
        }
    }
    if (!chosen) {
        return std::nullopt;
    }
    // Per density the word's frames touched, how much of them it took and their sum.
    std::map<size_t, std::pair<double, std::array<double, voiceStreamLength>>> touched;
    std::vector<double> each;
    for (size_t f = 0; f < word.frames.size(); ++f) {
        const VoiceFeature& frame = word.frames[f];
        const int phone = chosen->second[f];
        for (int s = 0; s < voiceStreams; ++s) {
            // codebook() returns the log of the average, so adding the log of the count gives the
            // log of the sum, and the shares of one stream add up to 1. Two densities at -10 each
            // give a total of -10 + log 2, and a share of 0.5 apiece.
            const double total = scorer.codebook(frame, phone, s, each) + std::log(static_cast<double>(books.densities));
            for (int m = 0; m < books.densities; ++m) {
                const double share = std::exp(each[static_cast<size_t>(m)] - total);
                // Negligible shares are dropped, which keeps the map to the densities that matter
                // and spares the loop below their matrix work.
                if (share < 1e-6) {
                    continue;
                }
                auto& [occupancy, sums] = touched[scorer.at(phone, s, m)];
                occupancy += share;
                for (int d = 0; d < voiceStreamLength; ++d) {
                    sums[static_cast<size_t>(d)] += share * frame[static_cast<size_t>(s * voiceStreamLength + d)];
                }
            }
        }
    }
    VoiceEvidence evidence;
    evidence.frames = word.frames.size();
    const size_t perStream = static_cast<size_t>(books.densities);
    for (const auto& [g, taken] : touched) {
        const auto& [occupancy, sums] = taken;
        // Undoes Scorer::at: with 3 streams and 128 densities, 901 / 128 = 7 and 7 % 3 = 1, stream
        // 1.
        const int stream = static_cast<int>((g / perStream) % voiceStreams);
        std::array<double, rowLength> xi {};
        xi[0] = 1;
        for (int d = 0; d < voiceStreamLength; ++d) {
            xi[static_cast<size_t>(d) + 1] = books.means[g * voiceStreamLength + static_cast<size_t>(d)];
        }
        // Each output dimension has its own least-squares system, as the variances are diagonal.
        // The observed sums already carry the shares, so they are multiplied only by the inverse
        // variance, while the matrix side needs the occupancy as well.
        for (int i = 0; i < voiceStreamLength; ++i) {
            const double inverse = 1.0 / books.variances[g * voiceStreamLength + static_cast<size_t>(i)];
            const double weight = occupancy * inverse;
            const double observed = sums[static_cast<size_t>(i)] * inverse;
            double* system = evidence.system(stream, i);
            for (size_t a = 0; a < rowLength; ++a) {
                system[rowLength * rowLength + a] += observed * xi[a];
                const double wa = weight * xi[a];
                // Only the upper triangle is summed, as the matrix is symmetric. transformOf
                // mirrors it before solving, and the right-hand side is stored straight after the
                // full square.
                for (size_t b = a; b < rowLength; ++b) {
                    system[a * rowLength + b] += wa * xi[b];
                }
            }
        }
    }
    return evidence;
}

// The transform the evidence asks for, held toward leaving the model as it is; empty when it holds
// too few frames.
QString transformOf(const VoiceEvidence& evidence)
{
    if (evidence.frames < fewestFrames) {
        return {};
    }
    // The text follows PocketSphinx's MLLR file: the number of classes (one here), the number of
    // streams, then for each stream its length, the matrix, the offset and the variance factors.
    QString text = u"1\n%1\n"_s.arg(voiceStreams);
    for (int s = 0; s < voiceStreams; ++s) {
        std::array<std::array<double, voiceStreamLength>, voiceStreamLength> matrix {};
        std::array<double, voiceStreamLength> offset {};
        for (int i = 0; i < voiceStreamLength; ++i) {
            const double* system = evidence.system(s, i);
            std::array<std::array<double, rowLength>, rowLength> g {};
            std::array<double, rowLength> z {};
            for (size_t a = 0; a < rowLength; ++a) {
                z[a] = system[rowLength * rowLength + a];
                for (size_t b = a; b < rowLength; ++b) {
                    g[a][b] = g[b][a] = system[a * rowLength + b];
                }
            }
            // The row that would leave this dimension as it is: 1 for its own mean, 0 for the
            // offset and the other means.
            std::array<double, rowLength> same {};
            same[static_cast<size_t>(i) + 1] = 1;
            for (size_t a = 0; a < rowLength; ++a) {
                // Adds a pull toward that row in proportion to the average evidence per frame.
                // With 100 frames the diagonal grows by 5 / 100 = 5%, with 1000 by 0.5%, so more
                // speech frees the transform. The same amount goes on both sides, or the row would
                // be drawn toward zero instead.
                const double hold = holdToTheModel * g[a][a] / static_cast<double>(evidence.frames);
                g[a][a] += hold;
                z[a] += hold * same[a];
            }
            std::array<double, rowLength> row {};
            // One unsolvable row gives up the whole transform, so a caller gets a complete text or
            // an empty one.
            if (!solve(g, z, row)) {
                return {};
            }
            offset[static_cast<size_t>(i)] = row[0];
            for (int d = 0; d < voiceStreamLength; ++d) {
                matrix[static_cast<size_t>(i)][static_cast<size_t>(d)] = row[static_cast<size_t>(d) + 1];
            }
        }
        text += u"%1\n"_s.arg(voiceStreamLength);
        const auto line = [&](const auto& values) {
            QStringList numbers;
            for (const double value : values) {
                numbers.append(QString::number(value, 'g', 9));
            }
            text += numbers.join(u' ') + u'\n';
        };
        for (const auto& r : matrix) {
            line(r);
        }
        line(offset);
        // Variance factors of 1: only the means are adapted.
        line(std::array<double, voiceStreamLength> { 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1 });
    }
    return text;
}

} // namespace

// The sign is expected to be 1 or -1. Subtract only what was added before, or the frame count
// would fall below zero and the minimum in transformOf would no longer mean anything.
void VoiceEvidence::add(const VoiceEvidence& other, double sign)
{
    frames = sign > 0 ? frames + other.frames : frames - other.frames;
    for (size_t n = 0; n < systems.size(); ++n) {
        systems[n] += sign * other.systems[n];
    }
}

// Keeps the codebooks by reference beside a scorer that refers to them too, so the codebooks must
// outlive the weigher.
struct VoiceWeigher::Scoring {
    const VoiceCodebooks& books;
    Scorer scorer;
};

VoiceWeigher::VoiceWeigher(const VoiceCodebooks& codebooks)
    : m_scoring(std::make_unique<const Scoring>(Scoring { codebooks, Scorer(codebooks) }))
{
}

// Defined here, where Scoring is a complete type, as the unique_ptr needs in order to delete it.
VoiceWeigher::~VoiceWeigher() = default;

std::optional<VoiceEvidence> VoiceWeigher::evidenceOf(const SpokenWord& word) const
{
    // The namespace is spelled out because the member's own name hides the free function. The call
    // only reads the shared scoring and keeps its score cache local, so threads may use one
    // weigher together.
    return helper::evidenceOf(m_scoring->books, m_scoring->scorer, word);
}

// With one group, the last entry is still the transform of all the words together. That entry is
// added even for an empty list, so back() has something to return.
QString voiceTransform(const VoiceCodebooks& books, const std::vector<SpokenWord>& words)
{
    return voiceTransformsLeavingOut(books, words, 1).back();
}

std::vector<QString> voiceTransformsLeavingOut(
    const VoiceCodebooks& books, const std::vector<SpokenWord>& words, size_t groups)
{
    const VoiceWeigher weigher(books);
    // Each word's evidence is its own: the words are shared by two threads (the model's scoring of
    // their frames is most of a second hearing's wait before it starts), and added up in their order
    // as one thread would, to the same sums.
    std::vector<std::optional<VoiceEvidence>> evidence(words.size());
    // The second thread takes the odd words and this one the even: of five words, 1 and 3 there,
    // 0, 2 and 4 here. The vector is sized beforehand and each slot has one writer, so no lock is
    // needed; the join must come before the results are read.
    std::thread beside([&] {
        for (size_t n = 1; n < words.size(); n += 2) {
            evidence[n] = weigher.evidenceOf(words[n]);
        }
    });
    for (size_t n = 0; n < words.size(); n += 2) {
        evidence[n] = weigher.evidenceOf(words[n]);
    }
    beside.join();
    return voiceTransformsLeavingOut(evidence, groups);
}

// Word n belongs to group n % groups, and entry n of the result is learned from the other groups
// only, so a word can be heard again without having shaped its own transform. With five words and
// two groups, entry 0 comes from words 1 and 3. One more entry at the end uses them all.
std::vector<QString> voiceTransformsLeavingOut(const std::vector<std::optional<VoiceEvidence>>& evidence, size_t groups)
{
    groups = std::max<size_t>(groups, 1);
    std::vector<VoiceEvidence> ofGroup(std::min(groups, evidence.size()));
    VoiceEvidence all;
    for (size_t n = 0; n < evidence.size(); ++n) {
        if (evidence[n]) {
            ofGroup[n % groups].add(*evidence[n], 1);
            all.add(*evidence[n], 1);
        }
    }
    std::vector<QString> outside;
    for (const VoiceEvidence& group : ofGroup) {
        // Takes the group out of the total instead of adding up the others again, so the work
        // grows with the number of groups and not with its square.
        VoiceEvidence others = all;
        others.add(group, -1);
        outside.push_back(transformOf(others));
    }
    std::vector<QString> transforms;
    for (size_t n = 0; n < evidence.size(); ++n) {
        // Words without evidence get an entry as well, which keeps the result's positions in step
        // with the input's.
        transforms.push_back(outside[n % groups]);
    }
    transforms.push_back(transformOf(all));
    return transforms;
}

// The identity in the layout transformOf writes: a unit matrix, zero offsets and variance factors
// of 1 for each stream. Applied to the model, it leaves the means and variances as they are.
QString unchangedVoiceTransform()
{
    QString text = u"1\n%1\n"_s.arg(voiceStreams);
    for (int s = 0; s < voiceStreams; ++s) {
        text += u"%1\n"_s.arg(voiceStreamLength);
        for (int i = 0; i < voiceStreamLength; ++i) {
            QStringList row;
            for (int j = 0; j < voiceStreamLength; ++j) {
                row.append(i == j ? u"1"_s : u"0"_s);
            }
            text += row.join(u' ') + u'\n';
        }
        text += QStringList(voiceStreamLength, u"0"_s).join(u' ') + u'\n';
        text += QStringList(voiceStreamLength, u"1"_s).join(u' ') + u'\n';
    }
    return text;
}

} // namespace cvl::helper
