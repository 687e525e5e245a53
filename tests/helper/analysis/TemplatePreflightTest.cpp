// The preflight of a user's own template: each track's role settled from what the track is, a
// question only where it stays uncertain, song-structure questions only for a template that shows
// sections two ways, and fingerprints that follow the set's content and nothing else.
#include "AnalysisFixtures.h"

#include "helper/analysis/LiveSetContent.h"
#include "helper/analysis/TemplatePreflight.h"
#include "protocol/SectionWords.h"
#include "templates/CTEngineWording.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace cvl::helper;
using cvl::test::SetFixture;

namespace {

class TemplatePreflight : public ::testing::Test {
protected:
    // A worship template as a user keeps one: stem tracks (one with a guide clip already in it, one
    // whose name says nothing, routed to the in-ear outputs), a drum rack, a keys rack of two chains,
    // a pad playing a clip per key, a marker track, and two returns with their effects.
    SetFixture templateSet(bool withLocators = true, bool withMarkerTrack = true)
    {
        LiveSetDocument document;
        document.tempoChanges = { { 0, 72 } };
        document.meterChanges = { { 0, 4, 4 } };
        if (withLocators) {
            document.locators = { { 0, u"Song"_s } };
        }
        document.tracks = { { u"Click"_s, 1, {} },
            { u"Guide"_s, 2, { cvl::test::stemClip(dir.path(), u"Samples/Imported/Count In.wav"_s, 0, 8) } },
            { u"Drums"_s, 3, {} }, { u"Audio 7"_s, 4, {} } };
        SetFixture set(document);
        SetFixture::addDevice(set.track(u"Drums"_s), cvl::test::named(u"Compressor2"_s));
        SetFixture::routeToExternal(set.track(u"Audio 7"_s), u"AudioOut/External/S1"_s, u"3/4"_s);
        SetFixture::addDevice(set.addTrack(u"MidiTrack"_s, u"Drum Pads"_s), cvl::test::named(u"DrumGroupDevice"_s));
        SetFixture::addRack(set.addTrack(u"MidiTrack"_s, u"Keys Rack"_s), { u"Piano"_s, u"Pad"_s });
        LiveSetElement& pad = set.addTrack(u"MidiTrack"_s, u"Pad"_s);
        SetFixture::addDevice(pad, cvl::test::named(u"Operator"_s));
        SetFixture::addMidiClip(pad, 0, 16, u"G"_s);
        SetFixture::addMidiClip(pad, 16, 32, u"Bb"_s);
        if (withMarkerTrack) {
            LiveSetElement& markers = set.addTrack(u"MidiTrack"_s, u"Markers"_s);
            SetFixture::addMidiClip(markers, 0, 8, u"Intro"_s);
            SetFixture::addMidiClip(markers, 8, 24, u"Verse"_s);
        }
        SetFixture::addDevice(set.addTrack(u"ReturnTrack"_s, u"A-Reverb"_s), cvl::test::named(u"Reverb"_s));
        set.addTrack(u"ReturnTrack"_s, u"B-Delay"_s);
        return set;
    }

    QString path(const QString& name) const { return dir.filePath(name); }

    QTemporaryDir dir;
};

TEST_F(TemplatePreflight, SettlesWhatTheTracksShowAndAsksOnlyAboutTheUncertainOnesWithTheirEvidence)
{
    const QString als = templateSet().write(path(u"Sunday.als"_s));
    const TemplateAnalysis analysis = analyzeTemplate(als);

    struct Settled {
        QString track;
        QString role;
    };
    const std::vector<Settled> settledRoles { { u"Click"_s, u"stem_lane"_s }, { u"Drums"_s, u"stem_lane"_s },
        { u"Drum Pads"_s, u"drum_rack_key"_s }, { u"Pad"_s, u"synth_key"_s }, { u"Markers"_s, u"marker_source"_s } };
    for (const Settled& expected : settledRoles) {
        const auto found = std::find_if(analysis.roles.begin(), analysis.roles.end(), [&](const TemplateTrackRole& r) {
            return analysis.content.tracks[static_cast<std::size_t>(r.trackIndex)].name == expected.track;
        });
        ASSERT_NE(found, analysis.roles.end()) << expected.track.toStdString();
        EXPECT_TRUE(found->settled) << expected.track.toStdString();
        EXPECT_EQ(found->role, expected.role) << expected.track.toStdString();
    }

    const CTPreflightResponse response = templatePreflightResponse(analysis, u"Sunday"_s, als);
    struct Question {
        QString track;
        std::vector<QString> candidates; // best guess first
        QString evidence; // one line the question must show
    };
    const std::vector<Question> questions {
        { u"Guide"_s, { u"marker_source"_s, u"stem_lane"_s }, u"Holds 1 audio clip(s): Count In"_s },
        { u"Audio 7"_s, { u"stem_lane"_s, u"marker_source"_s }, u"Plays to external output 3/4"_s },
        { u"Keys Rack"_s, { u"inst_rack_branch"_s, u"synth_key"_s, u"key_follower"_s },
            u"Holds an Instrument Rack with chains Piano, Pad"_s },
    };
    ASSERT_EQ(response.questions.size(), questions.size());
    for (std::size_t i = 0; i < questions.size(); ++i) {
        const CTSetupQuestion& question = response.questions[i];
        EXPECT_EQ(question.trackName, questions[i].track);
        EXPECT_EQ(question.candidateRoles, questions[i].candidates);
        EXPECT_EQ(question.currentBestGuessRole, questions[i].candidates.front());
        EXPECT_NE(std::find(question.evidence.begin(), question.evidence.end(), questions[i].evidence),
            question.evidence.end())
            << question.trackName.toStdString();
        EXPECT_FALSE(question.whyUncertain.isEmpty());
        EXPECT_EQ(question.allowedHandlerRoles().size(), questions[i].candidates.size());
        // The track's Id, which Live keeps when the set is saved again.
        EXPECT_TRUE(question.stableRef.startsWith(u"track:"_s));
    }
    EXPECT_EQ(response.counts, (CTPreflightCounts { 5, 3, 8 }));
    EXPECT_EQ(response.heldOut, (std::vector<QString> { u"A-Reverb"_s, u"B-Delay"_s }));
    // What the app decodes is what was meant.
    EXPECT_EQ(cvl::json::decode<CTPreflightResponse>(QJsonDocument(response.toJson()).toJson()), response);
}

// A track whose name says nothing, and a track that takes the very same stems as one before it, are
// asked about with the stems themselves among the answers: a stem lane of any role for the first,
// the stems its name says for the second.
TEST_F(TemplatePreflight, AsksWhichStemsATrackTakesWhenItsNameCannotSay)
{
    LiveSetDocument document;
    document.tracks = { { u"Click"_s, 1, {} }, { u"Keys"_s, 2, {} }, { u"Pista 7"_s, 3, {} }, { u"KEYS"_s, 4, {} },
        { u"EG 1"_s, 5, {} }, { u"EG 2"_s, 6, {} } };
    const QString als = SetFixture(document).write(path(u"Alike.als"_s));
    const CTPreflightResponse response = templatePreflightResponse(analyzeTemplate(als), u"Alike"_s, als);
    ASSERT_EQ(response.questions.size(), 2U);
    const CTSetupQuestion& unnamed = response.questions[0];
    const CTSetupQuestion& alike = response.questions[1];
    EXPECT_EQ(unnamed.trackName, u"Pista 7"_s);
    EXPECT_EQ(alike.trackName, u"KEYS"_s);
    for (const CTSetupQuestion* question : { &unnamed, &alike }) {
        ASSERT_TRUE(question->stemRoles.has_value());
        for (const QString& stems : { u"any"_s, u"drums"_s, u"keys"_s, u"synth"_s, u"background_vocals"_s }) {
            EXPECT_NE(std::find(question->stemRoles->begin(), question->stemRoles->end(), stems),
                question->stemRoles->end())
                << stems.toStdString();
        }
        EXPECT_TRUE(question->allowsRole(u"stem_lane"));
        EXPECT_EQ(question->currentBestGuessRole, u"stem_lane"_s);
    }
    EXPECT_EQ(unnamed.bestGuessStems, std::optional<QString>(u"any"_s));
    EXPECT_EQ(alike.bestGuessStems, std::optional<QString>(u"keys"_s));
    // The track that says nothing could take the stems no other track takes: its question names them,
    // the very roles the check promises added tracks for; the like track's question does not.
    ASSERT_TRUE(unnamed.rolesWithoutTrack.has_value());
    std::vector<QString> promised;
    for (const CTTemplateAddedTrack& added : response.addedTracks.value_or(std::vector<CTTemplateAddedTrack> {})) {
        promised.push_back(added.stems);
    }
    EXPECT_EQ(*unnamed.rolesWithoutTrack,
        (std::vector<QString> { u"guide"_s, u"drums"_s, u"percussion"_s, u"bass"_s, u"synth"_s, u"acoustic_guitar"_s,
            u"lead_vocal"_s, u"background_vocals"_s }));
    EXPECT_EQ(*unnamed.rolesWithoutTrack, promised);
    EXPECT_FALSE(alike.rolesWithoutTrack.has_value());
    EXPECT_EQ(alike.whyUncertain,
        u"It takes the same stems as “Keys” before it: a song's first goes on “Keys”, its second here."_s);
    // Until it is answered, the asked track takes what its name says, as the build will.
    ASSERT_TRUE(response.trackRoles.has_value());
    EXPECT_EQ(response.trackRoles->at(3).stems, u"keys"_s);
    EXPECT_FALSE(response.trackRoles->at(3).settled);
    EXPECT_EQ(response.counts, (CTPreflightCounts { 4, 2, 6 }));
    EXPECT_EQ(cvl::json::decode<CTPreflightResponse>(QJsonDocument(response.toJson()).toJson()), response);
}

// A template whose every audio track names its stems is not asked about the stems it has no track
// for: they get tracks of their own, which the check promises, and nothing is put to the user.
TEST_F(TemplatePreflight, RolesWithoutATrackAreAskedOnlyOfATrackThatSaysNothing)
{
    LiveSetDocument document;
    document.tracks = { { u"Drums"_s, 1, {} }, { u"Bass"_s, 2, {} } };
    const QString als = SetFixture(document).write(path(u"Named.als"_s));
    const CTPreflightResponse response = templatePreflightResponse(analyzeTemplate(als), u"Named"_s, als);
    EXPECT_TRUE(response.questions.empty());
    ASSERT_TRUE(response.addedTracks.has_value());
    EXPECT_FALSE(response.addedTracks->empty());
}

// A MIDI track whose name says nothing is the template's sections when its clips are named after
// them, in any guide language.
TEST_F(TemplatePreflight, SectionClipsAreRecognisedInEnglishSpanishAndPortuguese)
{
    const std::pair<const char*, QStringList> languages[] = {
        { "en", { u"Intro"_s, u"Verse 1"_s, u"Pre-Chorus"_s, u"Chorus"_s, u"Bridge"_s, u"Outro"_s } },
        { "es", { u"Intro"_s, u"Verso 1"_s, u"Precoro"_s, u"Coro"_s, u"Puente"_s, u"Final"_s } },
        { "pt", { u"Intro"_s, u"Verso 1"_s, u"Pré-refrão"_s, u"Refrão"_s, u"Ponte"_s, u"Interlúdio"_s } },
    };
    for (const auto& [language, names] : languages) {
        LiveSetDocument document;
        document.tracks = { { u"Click"_s, 1, {} } };
        SetFixture set(document);
        LiveSetElement& track = set.addTrack(u"MidiTrack"_s, u"Pista 9"_s);
        double beat = 0;
        for (const QString& name : names) {
            EXPECT_TRUE(clipNameIsSection(name)) << language << ": " << name.toStdString();
            SetFixture::addMidiClip(track, beat, beat + 8, name);
            beat += 8;
        }
        const TemplateAnalysis analysis = analyzeTemplate(set.write(path(QString::fromLatin1(language) + u".als"_s)));
        const auto found = std::find_if(analysis.roles.begin(), analysis.roles.end(), [&](const TemplateTrackRole& r) {
            return analysis.content.tracks[static_cast<std::size_t>(r.trackIndex)].name == u"Pista 9"_s;
        });
        ASSERT_NE(found, analysis.roles.end()) << language;
        EXPECT_TRUE(found->settled) << language;
        EXPECT_EQ(found->role, u"marker_source"_s) << language;
    }
}

// A template whose locators mark the song's sections in any guide language is read with every
// locator, named as the band named it, and with a section track beside them it shows the sections two
// ways. The names are the section-words table's own, so a word the table learns is tried here too.
TEST_F(TemplatePreflight, SectionLocatorsAreRecognisedInEnglishSpanishAndPortuguese)
{
    const std::pair<SectionKind, int> sections[] = { { SectionKind::intro, 0 }, { SectionKind::verse, 1 },
        { SectionKind::preChorus, 0 }, { SectionKind::chorus, 0 }, { SectionKind::bridge, 0 },
        { SectionKind::ending, 0 } };
    for (const GuideLanguage language : allGuideLanguages()) {
        SCOPED_TRACE(rawValue(language).toStdString());
        LiveSetDocument document;
        document.tracks = { { u"Click"_s, 1, {} } };
        std::vector<std::pair<QString, SectionKind>> expected;
        double beat = 0;
        for (const auto& [kind, number] : sections) {
            expected.emplace_back(sectionName(kind, language, number), kind);
            document.locators.push_back({ beat, expected.back().first });
            beat += 8;
        }
        SetFixture set(document);
        LiveSetElement& track = set.addTrack(u"MidiTrack"_s, u"Pista 9"_s);
        for (std::size_t i = 0; i < expected.size(); ++i) {
            SetFixture::addMidiClip(track, 8.0 * double(i), 8.0 * double(i + 1), expected[i].first);
        }
        const TemplateAnalysis analysis = analyzeTemplate(set.write(path(rawValue(language) + u".als"_s)));

        const std::vector<LiveSetLocator>& locators = analysis.content.reading.locators;
        ASSERT_EQ(locators.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(locators[i].beat, 8.0 * double(i));
            EXPECT_EQ(locators[i].name, expected[i].first);
            EXPECT_EQ(sectionKindOfName(locators[i].name), expected[i].second) << locators[i].name.toStdString();
        }
        ASSERT_TRUE(analysis.markerTrackIndex.has_value());
        EXPECT_EQ(analysis.content.tracks[static_cast<std::size_t>(*analysis.markerTrackIndex)].name, u"Pista 9"_s);
        EXPECT_TRUE(analysis.needsSongStructureChoice);
    }
}

TEST_F(TemplatePreflight, AsksHowToShowSongStructureOnlyWhenTheTemplateShowsItTwoWays)
{
    struct Case {
        bool locators;
        bool markerTrack;
        bool asked;
    };
    for (const Case& c : { Case { true, true, true }, Case { false, true, false }, Case { true, false, false },
             Case { false, false, false } }) {
        const QString als = templateSet(c.locators, c.markerTrack)
                                .write(path(u"Structure %1%2.als"_s.arg(c.locators).arg(c.markerTrack)));
        const CTPreflightResponse response = templatePreflightResponse(analyzeTemplate(als), u"T"_s, als);
        SCOPED_TRACE(::testing::Message() << "locators " << c.locators << " marker track " << c.markerTrack);
        ASSERT_EQ(response.songStructureQuestions.size(), c.asked ? 1U : 0U);
        EXPECT_EQ(response.songStructureQuestionSetFingerprint.has_value(), c.asked);
        if (c.asked) {
            const CTSongStructureQuestion& question = response.songStructureQuestions.front();
            EXPECT_EQ(question.id, u"song_structure_output"_s);
            EXPECT_EQ(question.defaultChoice, u"locators"_s);
            ASSERT_EQ(question.options.size(), 3U);
            EXPECT_EQ(question.options[1].choice, u"marker_clips"_s);
            EXPECT_TRUE(question.options[1].label.contains(u"Markers"_s));
        }
    }
}

// The questions sheet shows the check's words in the app's language by knowing each sentence the
// check writes; one reworded here and not there would reach a Spanish user in English.
TEST_F(TemplatePreflight, EverySentenceTheQuestionsCarryHasWordsInTheApp)
{
    SetFixture set = templateSet();
    // Beside the template's own questions, the two kinds of MIDI track it does not have.
    LiveSetElement& lead = set.addTrack(u"MidiTrack"_s, u"Lead"_s);
    SetFixture::addDevice(lead, cvl::test::named(u"Operator"_s));
    SetFixture::addMidiClip(lead, 0, 8, u"Riff A"_s);
    SetFixture::addMidiClip(lead, 8, 16, u"Riff B"_s);
    set.addTrack(u"MidiTrack"_s, u"MIDI 9"_s);
    // And a second track of the drums, asked about as the first one's like.
    set.addTrack(u"AudioTrack"_s, u"DRUMS"_s);
    const QString als = set.write(path(u"Sunday.als"_s));
    const CTPreflightResponse response = templatePreflightResponse(analyzeTemplate(als), u"Sunday"_s, als);

    QStringList texts;
    QSet<QString> reasons;
    for (const CTSetupQuestion& question : response.questions) {
        texts << QStringList(question.evidence.begin(), question.evidence.end()) << question.whyUncertain
              << question.prompt.value_or(QString()) << question.questionDescription.value_or(QString());
        reasons.insert(question.whyUncertain);
    }
    // And a template of MIDI tracks only, asked where its stems go.
    LiveSetDocument oneTrack;
    oneTrack.tracks = { { u"Drums"_s, 1, {} } };
    SetFixture midiOnly(oneTrack);
    SetFixture::addDevice(midiOnly.addTrack(u"MidiTrack"_s, u"Click"_s), cvl::test::named(u"Operator"_s));
    midiOnly.tracks().children.erase(midiOnly.tracks().children.begin());
    const QString midiAls = midiOnly.write(path(u"MidiOnly.als"_s));
    const CTPreflightResponse noStemLanes = templatePreflightResponse(analyzeTemplate(midiAls), u"Midi"_s, midiAls);
    ASSERT_EQ(noStemLanes.songStructureQuestions.size(), 1U);
    EXPECT_EQ(noStemLanes.songStructureQuestions.front().id, QString::fromUtf16(templateStemPlacementQuestionID));
    for (const CTPreflightResponse* checked : { &response, &noStemLanes }) {
        for (const CTSongStructureQuestion& question : checked->songStructureQuestions) {
            texts << question.prompt << question.questionDescription;
            for (const CTSongStructureOption& option : question.options) {
                texts << option.label << option.optionDescription.value_or(QString());
            }
        }
    }
    EXPECT_EQ(reasons.size(), 6) << "each kind of uncertain track is asked about";
    ASSERT_FALSE(response.songStructureQuestions.empty());
    for (const QString& text : texts) {
        if (!text.isEmpty()) {
            EXPECT_TRUE(ctIsKnownEngineText(text)) << text.toStdString();
        }
    }
}

TEST_F(TemplatePreflight, FingerprintsFollowTheSetsContentOnly)
{
    const SetFixture set = templateSet();
    const auto fingerprints = [this](const QString& als) {
        const CTPreflightResponse r = templatePreflightResponse(analyzeTemplate(als), u"T"_s, als);
        return std::tuple { r.fingerprint, *r.templateFingerprint, *r.questionSetFingerprint,
            *r.songStructureQuestionSetFingerprint };
    };
    const QString als = set.write(path(u"Template.als"_s));
    const auto first = fingerprints(als);
    EXPECT_TRUE(std::get<0>(first).startsWith(u"sha256:"_s));

    // Unchanged: read again, saved again at another time, or kept as plain XML rather than gzip.
    EXPECT_EQ(fingerprints(als), first);
    QFile::remove(als);
    set.write(als);
    EXPECT_EQ(fingerprints(als), first);
    EXPECT_EQ(fingerprints(set.write(path(u"Plain.als"_s), false)), first);

    // Changed: a track renamed, and the tempo moved (which asks nothing new but is another set).
    SetFixture renamed = set;
    cvl::test::setValue(renamed.track(u"Audio 7"_s), u"Name/UserName"_s, u"Audio 8"_s);
    const auto afterRename = fingerprints(renamed.write(path(u"Renamed.als"_s)));
    SetFixture retimed = set;
    cvl::test::setValue(retimed.root, u"LiveSet/MainTrack/DeviceChain/Mixer/Tempo/Manual"_s, u"80"_s);
    const auto afterTempo = fingerprints(retimed.write(path(u"Retimed.als"_s)));
    for (const auto& changed : { afterRename, afterTempo }) {
        EXPECT_NE(std::get<0>(changed), std::get<0>(first));
        EXPECT_NE(std::get<1>(changed), std::get<1>(first));
        EXPECT_NE(std::get<2>(changed), std::get<2>(first));
        EXPECT_NE(std::get<3>(changed), std::get<3>(first));
    }
}

// The reply names the Live that saved the template, read from its header as the build reads it, so
// the app can tell before building that an older target cannot open it; the app reads it back, and
// a reply without it (an older engine) or with it in another shape still decodes.
TEST_F(TemplatePreflight, TheReplyNamesTheLiveThatSavedTheTemplate)
{
    const QByteArray live12 = cvl::test::xmlOf(templateSet().root);
    ASSERT_TRUE(live12.contains("MinorVersion=\"12.0_12203\""));
    for (const auto& [minor, release] : { std::pair { "12.0_12203", 12 }, { "11.0_433", 11 }, { "10.0_377", 10 } }) {
        SCOPED_TRACE(minor);
        QByteArray xml = live12;
        xml.replace("MinorVersion=\"12.0_12203\"", QByteArray("MinorVersion=\"") + minor + '"');
        const QString als = path(QString::fromLatin1(minor) + u".als"_s);
        QFile file(als);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(liveSetGzip(xml));
        file.close();
        const CTPreflightResponse response = templatePreflightResponse(analyzeTemplate(als), u"Sunday"_s, als);
        EXPECT_EQ(response.templateLiveVersion, release);
        const QJsonObject json = response.toJson();
        EXPECT_EQ(json.value(u"template_live_version"_s).toInteger(), release);
        EXPECT_EQ(cvl::json::decode<CTPreflightResponse>(QJsonDocument(json).toJson()), response);
    }

    QJsonObject reply = templatePreflightResponse(analyzeTemplate(templateSet().write(path(u"Sunday.als"_s))),
        u"Sunday"_s, path(u"Sunday.als"_s))
                            .toJson();
    for (const QJsonValue& other : { QJsonValue(), QJsonValue(u"twelve"_s) }) {
        if (other.isNull()) {
            reply.remove(u"template_live_version"_s);
        } else {
            reply.insert(u"template_live_version"_s, other);
        }
        const CTPreflightResponse decoded = cvl::json::decode<CTPreflightResponse>(QJsonDocument(reply).toJson());
        EXPECT_FALSE(decoded.templateLiveVersion);
        EXPECT_EQ(decoded.fingerprint, reply.value(u"fingerprint"_s).toString());
    }
}

TEST_F(TemplatePreflight, RefusesATemplateItCannotBuildInto)
{
    QByteArray newer = cvl::test::xmlOf(templateSet().root);
    QByteArray older = newer;
    newer.replace("MinorVersion=\"12.0_12203\"", "MinorVersion=\"13.0_13001\"");
    older.replace("MajorVersion=\"5\" MinorVersion=\"12.0_12203\"", "MajorVersion=\"4\" MinorVersion=\"9.0_305\"");
    struct Case {
        const char* name;
        QByteArray bytes;
        LiveSetError::Kind kind;
    };
    for (const Case& c : { Case { "text", "just some notes", LiveSetError::Kind::notALiveSet },
             Case { "other xml", "<?xml version=\"1.0\"?><Project/>", LiveSetError::Kind::notALiveSet },
             Case { "cut gzip", liveSetGzip(newer).left(200), LiveSetError::Kind::unreadable },
             Case { "newer Live", liveSetGzip(newer), LiveSetError::Kind::unsupported },
             Case { "Live 9", liveSetGzip(older), LiveSetError::Kind::unsupported } }) {
        const QString als = path(QString::fromLatin1(c.name) + u".als"_s);
        QFile file(als);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.bytes);
        file.close();
        try {
            analyzeTemplate(als);
            ADD_FAILURE() << c.name << " was read";
        } catch (const LiveSetError& error) {
            EXPECT_EQ(error.kind, c.kind) << c.name;
        }
    }
}

} // namespace
