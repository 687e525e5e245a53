#include "helper/generation/SectionNames.h"

#include <QRegularExpression>

#include <array>
#include <utility>

using namespace Qt::Literals::StringLiterals;

namespace cvl::helper {

namespace {

struct Words {
    const char16_t* english;
    const char16_t* spanish;
    const char16_t* portuguese;
};

// The kinds the listener names, with the word each language's guide says for them.
constexpr std::array<Words, 14> kinds { {
    { u"Intro", u"Intro", u"Intro" },
    { u"Verse", u"Verso", u"Verso" },
    { u"Pre-Chorus", u"Precoro", u"Pré-Refrão" },
    { u"Chorus", u"Coro", u"Refrão" },
    { u"Bridge", u"Puente", u"Ponte" },
    { u"Interlude", u"Interludio", u"Interlúdio" },
    { u"Instrumental", u"Instrumental", u"Instrumental" },
    { u"Refrain", u"Estribillo", u"Refrão" },
    { u"Ending", u"Final", u"Final" },
    { u"Tag", u"Tag", u"Tag" },
    { u"Vamp", u"Vamp", u"Vamp" },
    { u"Turnaround", u"Turnaround", u"Turnaround" },
    { u"Breakdown", u"Breakdown", u"Breakdown" },
    { u"Outro", u"Outro", u"Outro" },
} };

} // namespace

QString sectionNameInGuideLanguage(const QString& english, const QString& guideLanguage)
{
    const bool spanish = guideLanguage == u"es"_s;
    if (!spanish && guideLanguage != u"pt"_s) {
        return english;
    }
    // "Verse 2": the kind, then the number the guide said.
    static const QRegularExpression numbered(uR"(^(.*?)(\s+\d+)?$)"_s);
    const QRegularExpressionMatch parts = numbered.match(english);
    const QString kind = parts.captured(1);
    for (const Words& words : kinds) {
        if (kind == QStringView(words.english)) {
            return QString::fromUtf16(spanish ? words.spanish : words.portuguese) + parts.captured(2);
        }
    }
    return english;
}

} // namespace cvl::helper
