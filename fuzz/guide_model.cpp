// The speech model's files as the guide recogniser reads them to move the model toward a guide's
// voice: the first byte picks the file, the rest is its bytes. Any bytes read as the model's base
// phones or codebooks, or as nothing; what reads is whole (a name for each phone, the silence phone
// among them; every mean finite and every variance at least the decoder's floor).

#include "FuzzSupport.h"

#include "helper/guide/GuideVoiceAdaptation.h"

#include <cmath>

using namespace cvl::helper;
using cvl::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) {
        return 0;
    }
    const QByteArray bytes = cvl::fuzz::bytesOf(data + 1, size - 1);
    if (data[0] % 2 == 0) {
        if (const std::optional<QStringList> phones = readBasePhones(bytes)) {
            check(!phones->isEmpty() && phones->contains(QStringLiteral("SIL")));
        }
        return 0;
    }
    // The same bytes as means and as variances: a file that reads must be a whole parameter file.
    if (const std::optional<VoiceCodebooks> books = readCodebooks(bytes, bytes)) {
        const size_t values = static_cast<size_t>(books->phones.size()) * voiceStreams
            * static_cast<size_t>(books->densities) * voiceStreamLength;
        check(books->means.size() == values && books->variances.size() == values);
        for (size_t n = 0; n < values; ++n) {
            check(std::isfinite(books->means[n]) && books->variances[n] >= 1e-4F);
        }
    }
    return 0;
}
