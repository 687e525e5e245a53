/*
 * Turns English sentences into the app's language by matching them against a fixed table of
 * patterns, each tied to a string key. The first pattern that fits supplies the key, and what it
 * captures becomes the arguments of the localized string. The check for known sentences reads the
 * same table, so it agrees with the translation on what is recognised. Stem codes have a smaller
 * table of their own, which the translation also uses for the one sentence that names a stem role.
 */
#include "templates/CTEngineWording.h"

#include "media/StemRoles.h"
#include "services/L10n.h"

#include <QRegularExpression>

#include <algorithm>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// The number of capture groups decides how ctLocalizedEngineText formats the string: none, one or
// two arguments. A group that is not an argument has to be written (?:...), and a third capture
// would not be passed on.
struct EngineSentence {
    QRegularExpression pattern; // anchored; each capture is one argument of the key, in order
    QString key;
};

// The patterns are built once, on the first call, and the returned reference stays valid for later
// calls.
const std::vector<EngineSentence>& engineSentences()
{
    static const std::vector<EngineSentence> sentences = [] {
        const auto sentence = [](const QString& pattern, const QString& key) {
            // The anchors make a pattern fit the whole text or nothing. Without them “Locators”
            // would also match “Locators and section clips.”, whose own pattern comes later in the
            // table. The dot does not match a line feed, so a quoted name that contains one leaves
            // the sentence unmatched.
            return EngineSentence { QRegularExpression(u"\\A"_s + pattern + u"\\z"_s), key };
        };
        // In the clip patterns the second group takes part even when no names follow: “Holds 3
        // MIDI clip(s)” gives “3” and an empty text, “Holds 2 MIDI clip(s): A, B” gives “2” and “:
        // A, B”. The \1 in the same-stems sentence requires the same name to be quoted twice and
        // adds no argument. Literal full stops, question marks and brackets have to be escaped.
        return std::vector<EngineSentence> {
            sentence(u"MIDI track"_s, u"ct.engine.midi_track"_s),
            sentence(u"Audio track"_s, u"ct.engine.audio_track"_s),
            sentence(u"Its name “(.*)” says it carries sections"_s, u"ct.engine.name_says_sections"_s),
            sentence(u"Its name “(.*)” is a (.+) stem's name"_s, u"ct.engine.name_is_stem"_s),
            sentence(u"Its name “(.*)” names no stem"_s, u"ct.engine.name_names_no_stem"_s),
            sentence(u"Holds a Drum Rack"_s, u"ct.engine.drum_rack"_s),
            sentence(u"Holds an Instrument Rack with chains (.+)"_s, u"ct.engine.rack_chains"_s),
            sentence(u"Plays an instrument"_s, u"ct.engine.instrument"_s),
            sentence(u"Holds no clips"_s, u"ct.engine.no_clips"_s),
            sentence(u"Holds (\\d+) MIDI clip\\(s\\)((?:: .*)?)"_s, u"ct.engine.midi_clips"_s),
            sentence(u"Holds (\\d+) audio clip\\(s\\)((?:: .*)?)"_s, u"ct.engine.audio_clips"_s),
            sentence(u"Plays to external output (.+)"_s, u"ct.engine.external_output"_s),
            sentence(u"A guide track that already holds clips may be the template's own cue source, or the lane "
                     "for each song's guide stem\\."_s,
                u"ct.engine.why.guide_with_clips"_s),
            sentence(u"Its name does not say which stems belong on it\\."_s, u"ct.engine.why.name_says_no_stem"_s),
            sentence(u"Its rack has several chains, and which chain each song plays has to be named\\."_s,
                u"ct.engine.why.rack_chains"_s),
            sentence(u"It takes the same stems as “(.*)” before it: a song's first goes on “\\1”, its second "
                     "here\\."_s,
                u"ct.engine.why.same_stems_as"_s),
            sentence(u"Its clips are not named after keys, so it is not clear whether each song plays its own "
                     "clip\\."_s,
                u"ct.engine.why.clips_not_keys"_s),
            sentence(
                u"It has no instrument and no clips to tell what it plays\\."_s, u"ct.engine.why.nothing_to_tell"_s),
            sentence(u"What does “(.*)” do in this template\\?"_s, u"ct.engine.track_prompt"_s),
            sentence(u"How should this template show song structure\\?"_s, u"ct.engine.structure_prompt"_s),
            sentence(u"This template has locators and a “(.*)” track with section clips\\. Choose where each "
                     "song's sections go\\."_s,
                u"ct.engine.structure_description"_s),
            sentence(u"Locators"_s, u"ct.engine.structure.locators"_s),
            sentence(u"A locator at the start of each section\\."_s, u"ct.engine.structure.locators_detail"_s),
            sentence(u"Clips on “(.*)”"_s, u"ct.engine.structure.marker_clips"_s),
            sentence(u"A clip named after each section on the template's marker track\\."_s,
                u"ct.engine.structure.marker_clips_detail"_s),
            sentence(u"Both"_s, u"ct.engine.structure.both"_s),
            sentence(u"Locators and section clips\\."_s, u"ct.engine.structure.both_detail"_s),
            sentence(u"Where should stems go in this template\\?"_s, u"ct.engine.stem_placement_prompt"_s),
            sentence(u"This template has cue and click tracks but no stem lanes\\. Choose how to place your "
                     "stems\\."_s,
                u"ct.engine.stem_placement_description"_s),
            sentence(u"Add stem tracks"_s, u"ct.engine.stem_placement.add"_s),
            sentence(u"A new audio track for each kind of stem, after the template's own tracks\\."_s,
                u"ct.engine.stem_placement.add_detail"_s),
            sentence(u"Build without stems"_s, u"ct.engine.stem_placement.without"_s),
            sentence(u"The songs' tempo, meter and sections in the template, and no stems\\."_s,
                u"ct.engine.stem_placement.without_detail"_s),
            sentence(u"Choose another template"_s, u"ct.engine.stem_placement.another"_s),
            sentence(u"Leave this template as it is and pick one with audio tracks\\."_s,
                u"ct.engine.stem_placement.another_detail"_s),
        };
    }();
    return sentences;
}

// The engine names a stem role by its English track name ("Electric Guitar"): the screen names it in
// its own language, as the answers do.
QString stemRoleInScreenLanguage(const QString& englishName)
{
    // Goes from the track name to the role and from there to the role's code, which is what
    // ctStemsDisplayName looks up. The comparison is exact, including case.
    for (const cvl::media::StemRole role : cvl::media::stemRolesInTrackOrder()) {
        if (cvl::media::stemRoleTrackName(role) == englishName) {
            return ctStemsDisplayName(cvl::media::stemRoleCode(role));
        }
    }
    // A name that fits no role stays in English inside the localized sentence.
    return englishName;
}

} // namespace

QString ctLocalizedEngineText(const QString& text)
{
    // The table is searched in order and the first match wins, so a broader pattern added above a
    // narrower one would hide it.
    for (const EngineSentence& sentence : engineSentences()) {
        const QRegularExpressionMatch match = sentence.pattern.match(text);
        if (!match.hasMatch()) {
            continue;
        }
        // This counts the groups in the pattern, not the texts they caught, so a clip sentence
        // without names still takes the two-argument branch, with an empty second argument.
        switch (sentence.pattern.captureCount()) {
        case 0:
            return L10n::string(sentence.key);
        case 1:
            return L10n::format(sentence.key, match.captured(1));
        default:
            // Only the stem-name sentence has a role as its second capture; in the two clip
            // sentences it is the list of clip names, which must stay as written. For a track “EG”
            // said to be an Electric Guitar stem, “EG” passes through and “Electric Guitar” is
            // translated.
            return L10n::format(sentence.key, match.captured(1),
                sentence.key == u"ct.engine.name_is_stem"_s ? stemRoleInScreenLanguage(match.captured(2))
                                                            : match.captured(2));
        }
    }
    return text;
}

bool ctIsKnownEngineText(const QString& text)
{
    // Tells only that a pattern matches; the key itself is not looked up in the app's strings
    // here.
    const std::vector<EngineSentence>& sentences = engineSentences();
    return std::any_of(sentences.begin(), sentences.end(),
        [&](const EngineSentence& sentence) { return sentence.pattern.match(text).hasMatch(); });
}

QString ctStemsDisplayName(const QString& stems)
{
    // Holds keys rather than finished texts, so the wording is asked of L10n on each call. A new
    // stem code needs a row here, or its bare code is returned.
    static const std::pair<QString, QString> names[] = {
        { u"any"_s, u"ct.stems.any"_s },
        { u"click"_s, u"ct.stems.click"_s },
        { u"guide"_s, u"ct.stems.guide"_s },
        { u"drums"_s, u"ct.stems.drums"_s },
        { u"percussion"_s, u"ct.stems.percussion"_s },
        { u"bass"_s, u"ct.stems.bass"_s },
        { u"keys"_s, u"ct.stems.keys"_s },
        { u"synth"_s, u"ct.stems.synth"_s },
        { u"electric_guitar"_s, u"ct.stems.electric_guitar"_s },
        { u"acoustic_guitar"_s, u"ct.stems.acoustic_guitar"_s },
        { u"lead_vocal"_s, u"ct.stems.lead_vocal"_s },
        { u"background_vocals"_s, u"ct.stems.background_vocals"_s },
        { u"other"_s, u"ct.stems.other"_s },
    };
    for (const auto& [code, key] : names) {
        if (code == stems) {
            return L10n::string(key);
        }
    }
    return stems;
}
