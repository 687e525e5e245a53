// The generate screen says, before a build inside the user's own template, which stems go on which
// of its tracks, which tracks the build adds and which track it will ask about first: the songs'
// own stem folders read as the engine reads them, placed by the rule the engine's build follows.

#include "GenerateTestSupport.h"
#include "../common/LookAcrossSizes.h"

namespace generate_test {
namespace {

class TemplatePlacementTest : public GenerateFixture {
protected:
    QString songFolder(const QString& name, const QStringList& stems)
    {
        const QString path = folder(u"Stems/"_s + name);
        for (const QString& stem : stems) {
            QFile file(path + u'/' + stem);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        }
        return path;
    }

    static CTTemplateTrackRole track(const QString& id, const QString& name, const QString& stems, bool settled = true)
    {
        return { u"track:"_s + id, name, u"stem_lane"_s, settled, stems };
    }

    // The check's answer for a template of "E.Gtr", "Pads & Keys", "BGV", "Click", and "Audio 5", whose
    // name says nothing: it asks about that one.
    static TemplateSetupGate::Ahead sundayTemplate()
    {
        TemplateSetupGate::Ahead ahead;
        ahead.preflight.trackRoles = std::vector<CTTemplateTrackRole> { track(u"1"_s, u"E.Gtr"_s, u"electric_guitar"_s),
            track(u"2"_s, u"Pads & Keys"_s, u"synth"_s), track(u"3"_s, u"BGV"_s, u"background_vocals"_s),
            track(u"4"_s, u"Click"_s, u"click"_s), track(u"5"_s, u"Audio 5"_s, QString(), false) };
        CTSetupQuestion question;
        question.stableRef = u"track:5"_s;
        question.trackName = u"Audio 5"_s;
        question.candidateRoles = { u"stem_lane"_s, u"marker_source"_s };
        question.prompt = u"What does \u201cAudio 5\u201d do in this template?"_s;
        ahead.preflight.questions = { question };
        return ahead;
    }

    static QStringList namesOf(const QVariantList& rows, const QString& key)
    {
        QStringList names;
        for (const QVariant& row : rows) {
            names.append(row.toMap().value(key).toString());
        }
        return names;
    }
};

TEST_F(TemplatePlacementTest, ShowsWhereEachStemGoesWhatIsAddedAndWhatWillBeAsked)
{
    setDraft({ manualSong(u"Way Maker"_s,
                   SongStemDecision::matched(songFolder(u"Way Maker"_s,
                       { u"E.Gtr.wav"_s, u"Pads & Keys.wav"_s, u"Keys.wav"_s, u"Click.wav"_s, u"Bass.wav"_s }))),
        manualSong(u"Goodness"_s,
            SongStemDecision::matched(songFolder(u"Goodness"_s, { u"EG.wav"_s, u"BV.aif"_s, u"Click.wav"_s }))) });
    GenerateView& view = manualView();
    GenerateTemplatePlacement& placement = *view.placement();
    EXPECT_FALSE(placement.shown()); // the built-in template: nothing to say

    const QString templates = folder(u"Sunday"_s);
    QFile set(templates + u"/Sunday Template.als"_s);
    ASSERT_TRUE(set.open(QIODevice::WriteOnly));
    set.close();
    m_dialogs.choose(templates);
    cvl::test::runTask(view.templateCard()->chooseCustomTemplate());
    m_flow.checkAhead = sundayTemplate();
    m_templates->recordValidation(TemplateValidationState::pass, u"ok"_s);
    ASSERT_TRUE(cvl::test::spinUntil([&] { return placement.shown(); }));

    using Track = TemplatePlacementPreview::TemplateTrack;
    using Added = TemplatePlacementPreview::AddedTrack;
    const std::vector<Track> expected { { u"E.Gtr"_s, { u"E.Gtr"_s, u"EG"_s }, std::nullopt },
        { u"Pads & Keys"_s, { u"Pads & Keys"_s }, std::nullopt }, { u"BGV"_s, { u"BV"_s }, std::nullopt },
        { u"Click"_s, { u"Click"_s }, std::nullopt },
        { u"Audio 5"_s, {}, u"What does \u201cAudio 5\u201d do in this template?"_s } };
    EXPECT_EQ(placement.preview()->templateTracks, expected);
    EXPECT_EQ(placement.preview()->addedTracks, (std::vector<Added> { { u"Bass"_s, { u"Bass"_s } },
                                                    { u"Keys"_s, { u"Keys"_s }, CTAddedTrack::Why::tracksOfRoleTaken } }));
    // As the screen shows it: the asked track says a question comes first.
    const QVariantMap asked = placement.templateTracks().back().toMap();
    EXPECT_EQ(asked.value(u"track"_s).toString(), u"Audio 5"_s);
    EXPECT_TRUE(asked.value(u"asked"_s).toBool());
    EXPECT_EQ(namesOf(placement.templateTracks(), u"stems"_s),
        (QStringList { u"E.Gtr, EG"_s, u"Pads & Keys"_s, u"BV"_s, u"Click"_s, QString() }));
    EXPECT_EQ(placement.summary(), u"4 of the template\u2019s tracks take stems; 2 tracks will be added."_s);
    // Each added track says why: no track of the template takes bass, and its keys' one track holds
    // the song's "Pads & Keys".
    EXPECT_EQ(namesOf(placement.addedTracks(), u"why"_s),
        (QStringList { u"No track of your template takes stems like these"_s,
            u"Your template\u2019s tracks of this kind hold other stems of the same song"_s }));
    {
        const cvl::test::ui::InterfaceLanguage shown(u"es"_s);
        EXPECT_EQ(placement.summary(), u"4 pistas de la plantilla reciben stems; se añadirán 2 pistas."_s);
    }

    // Answered once (remembered for this template): the lane takes the first stems without a track
    // of their own, as the build will, and no question is left.
    m_flow.checkAhead->answers = { { u"track:5"_s, u"stem_lane"_s, std::nullopt } };
    placement.refresh();
    ASSERT_TRUE(cvl::test::spinUntil([&] { return !placement.preview()->templateTracks.back().question; }));
    EXPECT_EQ(placement.preview()->templateTracks.back().stems, QStringList { u"Bass"_s });
    EXPECT_EQ(placement.preview()->addedTracks, (std::vector<Added> { { u"Keys"_s, { u"Keys"_s }, CTAddedTrack::Why::tracksOfRoleTaken } }));

    // Answered with the stems it takes: those only, and the build adds a track for the bass, named
    // in the language the build is asked for.
    m_flow.checkAhead->answers = { { u"track:5"_s, u"stem_lane"_s, std::nullopt, u"keys"_s } };
    placement.refresh();
    ASSERT_TRUE(cvl::test::spinUntil([&] { return placement.preview()->templateTracks.back().stems == QStringList { u"Keys"_s }; }));
    EXPECT_EQ(placement.preview()->addedTracks, (std::vector<Added> { { u"Bass"_s, { u"Bass"_s } } }));
    view.options()->setGuideLanguage(GuideLanguage::spanish);
    ASSERT_TRUE(cvl::test::spinUntil([&] { return placement.preview()->addedTracks.front().name == u"Bajo"_s; }));

    // Without stems there is nothing to place.
    view.options()->setIncludeStems(false);
    ASSERT_TRUE(cvl::test::spinUntil([&] { return !placement.shown(); }));
}

} // namespace
} // namespace generate_test
