// The body of POST /generate read through the app's own protocol records into what a job builds: a
// plan's songs with the app's overrides, each song's stems from the user's confirmed matches, the
// song's chosen folder or a library, and the refusals the app answers.

#include "helper/common/StemFixtures.h"

#include "helper/generation/GenerationRequest.h"

#include "protocol/EngineGenerationRequest.h"
#include "protocol/EngineManualGenerationRequest.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <set>

#include <sys/inotify.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace cvl::helper;
using cvl::test::writeWav;

namespace {

QByteArray bytes(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

EnginePlanSong planSong(QString title, std::optional<double> bpm, std::optional<QString> meter, QString key = u"G"_s)
{
    EnginePlanSong song;
    song.title = std::move(title);
    song.key = std::move(key);
    song.bpm = bpm;
    song.timeSignature = std::move(meter);
    song.sections = std::vector<QString> { u"Verse 1"_s, u"Chorus"_s };
    return song;
}

class GenerationRequest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(library.isValid() && output.isValid()); }

    PlanLookup plan(std::vector<EnginePlanSong> songs)
    {
        return [songs](const QString& serviceType, const QString& plan) {
            if (serviceType != u"st-1"_s || plan != u"p-1"_s) {
                throw EngineFailure { 404, u"plan_not_found"_s, u"No plan with that identifier."_s, {} };
            }
            return PlanContent { u"Sunday 9:00"_s, songs };
        };
    }

    EngineGenerationRequest planRequest()
    {
        EngineGenerationRequest request;
        request.token = u"token"_s;
        request.serviceTypeID = u"st-1"_s;
        request.planID = u"p-1"_s;
        request.outputPath = output.path();
        request.stemsPath = library.path();
        request.options.includeStems = true;
        request.targetAbletonVersion = u"live_11"_s;
        request.locatorMode = u"off"_s;
        return request;
    }

    QTemporaryDir library;
    QTemporaryDir output;
};

TEST_F(GenerationRequest, APlansSongsTakeTheAppsOverridesOverTheirOwnValues)
{
    const QString chosen = QDir(library.path()).filePath(u"Elsewhere/Take 2"_s);
    writeWav(chosen + u"/Bass.wav"_s, 1);
    writeWav(QDir(library.path()).filePath(u"Worship/amazing grace (my chains are gone)/Drums.wav"_s), 1);
    EngineGenerationRequest request = planRequest();
    PCOSongOverride first;
    first.title = u"Way Maker"_s;
    first.index = 0;
    first.bpmOverride = 70;
    first.timeSignatureOverride = u"6/8"_s;
    first.keyOverride = u"A"_s;
    first.stemOverride = chosen;
    request.songs = std::vector<PCOSongOverride> { first };
    // The app names the songs to shift by title; a shift Live cannot make is left out.
    request.transposeSemitones
        = std::map<QString, qint64> { { u"Way Maker"_s, -2 }, { u"Cornerstone"_s, 60 }, { u"Not Here"_s, 3 } };
    const auto reading = readGenerationRequest(bytes(request.toJson()),
        plan({ planSong(u"Way Maker"_s, 68, u"4/4"_s), planSong(u"Amazing Grace (My Chains Are Gone)"_s, 74, std::nullopt),
            planSong(u"Cornerstone"_s, std::nullopt, std::nullopt) }));
    ASSERT_TRUE(std::holds_alternative<GenerationRequestReading>(reading));
    const BuildPlan& spec = std::get<GenerationRequestReading>(reading).spec;
    EXPECT_EQ(spec.projectName, u"Sunday 9:00"_s);
    EXPECT_EQ(spec.target, LiveVersion::live11);
    EXPECT_EQ(spec.markerMode, MarkerMode::off);
    ASSERT_EQ(spec.songs.size(), 3u);
    EXPECT_EQ(spec.songs[0].bpm, 70);
    EXPECT_EQ(spec.songs[0].timeSignature, u"6/8"_s);
    EXPECT_EQ(spec.songs[0].key, u"A"_s);
    EXPECT_EQ(spec.songs[0].stemFiles, QStringList { QFileInfo(chosen + u"/Bass.wav"_s).absoluteFilePath() });
    EXPECT_EQ(spec.songs[0].sections, (QStringList { u"Verse 1"_s, u"Chorus"_s }));
    EXPECT_EQ(spec.songs[1].bpm, 74);
    EXPECT_EQ(spec.songs[1].stemsSource, u"library"_s);
    EXPECT_EQ(spec.songs[1].stemFiles.size(), 1);
    EXPECT_TRUE(spec.songs[2].stemFiles.isEmpty());
    EXPECT_EQ(spec.songs[2].bpm, 0);
    EXPECT_EQ(spec.songs[0].transposeSemitones, -2);
    EXPECT_EQ(spec.songs[1].transposeSemitones, 0);
    EXPECT_EQ(spec.songs[2].transposeSemitones, 0);
    EXPECT_EQ(BuildPlan::fromJson(spec.toJson()), spec);

    // Without stems asked for, no song takes any and none is missing them.
    request.options.includeStems = false;
    const auto without = readGenerationRequest(bytes(request.toJson()),
        plan({ planSong(u"Way Maker"_s, 68, u"4/4"_s) }));
    const BuildPlan& bare = std::get<GenerationRequestReading>(without).spec;
    EXPECT_TRUE(bare.songs[0].stemFiles.isEmpty());
    EXPECT_FALSE(partialStemsRefusal(bare).has_value());
}

TEST_F(GenerationRequest, AHandEnteredSetTakesTheUsersConfirmedStemsFirst)
{
    const QString folder = QDir(library.path()).filePath(u"Way Maker"_s);
    const QString drums = writeWav(folder + u"/Drums.wav"_s, 1);
    const QString bass = writeWav(folder + u"/Bass.wav"_s, 1);
    EngineManualGenerationRequest request;
    request.token = u"token"_s;
    request.projectName = u"Set"_s;
    request.outputDir = output.path();
    request.stemsDir = library.path();
    ManualSongPayload song;
    song.title = u"Way Maker"_s;
    song.bpm = 68;
    song.timeSignature = u"4/4"_s;
    request.songs = { song };
    request.transposeSemitones = std::map<QString, qint64> { { u"Way Maker"_s, 5 } };
    StemMatchEntry keep;
    keep.stemKey = u"drums"_s;
    keep.stemPath = drums;
    keep.confidence = 0.9;
    keep.action = StemMatchEntry::placeIntoExisting;
    keep.targetSongIndex = 0;
    StemMatchEntry skipped = keep;
    skipped.stemPath = bass;
    skipped.action = StemMatchEntry::skip;
    request.confirmedStemMatches = std::vector<StemMatchEntry> { keep, skipped };
    const auto reading = readGenerationRequest(bytes(request.toJson()), {});
    ASSERT_TRUE(std::holds_alternative<GenerationRequestReading>(reading));
    const BuildPlan& spec = std::get<GenerationRequestReading>(reading).spec;
    EXPECT_EQ(spec.songs[0].stemFiles, QStringList { drums });
    EXPECT_EQ(spec.songs[0].stemsSource, u"confirmed"_s);
    EXPECT_EQ(spec.songs[0].transposeSemitones, 5);
    EXPECT_EQ(spec.target, LiveVersion::live12);
}

TEST_F(GenerationRequest, RefusalsCarryTheProtocolsCodes)
{
    struct Case {
        const char* name;
        QByteArray body;
        int status;
        QString code;
    };
    EngineGenerationRequest unknownPlan = planRequest();
    unknownPlan.planID = u"p-404"_s;
    EngineGenerationRequest relative = planRequest();
    relative.outputPath = u"Projects"_s;
    const std::vector<Case> cases {
        { "not json", "{not json", 400, u"invalid_request"_s },
        { "a field of the wrong type", R"({"token": "t", "source": "manual", "songs": "many", "project_name": "x", "output_dir": "/tmp"})",
            400, u"invalid_request"_s },
        { "an unknown plan", bytes(unknownPlan.toJson()), 404, u"plan_not_found"_s },
        { "a relative output folder", bytes(relative.toJson()), 422, u"output_folder_invalid"_s },
    };
    for (const Case& c : cases) {
        const auto reading = readGenerationRequest(c.body, plan({ planSong(u"Way Maker"_s, 68, u"4/4"_s) }));
        ASSERT_TRUE(std::holds_alternative<EngineFailure>(reading)) << c.name;
        EXPECT_EQ(std::get<EngineFailure>(reading).status, c.status) << c.name;
        EXPECT_EQ(std::get<EngineFailure>(reading).code, c.code) << c.name;
    }

    // Songs without stems are named for the app to ask about.
    const auto reading = readGenerationRequest(bytes(planRequest().toJson()),
        plan({ planSong(u"Way Maker"_s, 68, u"4/4"_s), planSong(u"Cornerstone"_s, 72, u"4/4"_s) }));
    const auto refusal = partialStemsRefusal(std::get<GenerationRequestReading>(reading).spec);
    ASSERT_TRUE(refusal.has_value());
    EXPECT_EQ(refusal->code, u"partial_stems_confirmation_required"_s);
    EXPECT_EQ(refusal->details.value(u"skipped_song_2"_s).toString(), u"Cornerstone"_s);
}

} // namespace

// Only the three levels of a library that can hold a song's folder are listed: the folders below
// them (years of projects, sample packs) are never opened. Seen from outside, by the directory
// opens the kernel reports.
TEST(LibraryFolderSearch, ListsOnlyTheLevelsThatCanMatch)
{
    QTemporaryDir library;
    ASSERT_TRUE(library.isValid());
    const QString second = QDir(library.path()).filePath(u"Worship/2024"_s);
    const QString third = QDir(second).filePath(u"Sunday"_s);
    ASSERT_TRUE(QDir().mkpath(QDir(third).filePath(u"Way Maker"_s)));
    ASSERT_TRUE(QDir().mkpath(QDir(library.path()).filePath(u"Worship/2023/Oceans"_s)));

    const int watcher = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watcher, 0);
    const int secondWatch = ::inotify_add_watch(watcher, QFile::encodeName(second).constData(), IN_OPEN);
    const int thirdWatch = ::inotify_add_watch(watcher, QFile::encodeName(third).constData(), IN_OPEN);
    ASSERT_GE(secondWatch, 0);
    ASSERT_GE(thirdWatch, 0);

    EXPECT_EQ(libraryFolderFor(u"Oceans"_s, { library.path() }), QDir(library.path()).filePath(u"Worship/2023/Oceans"_s));
    EXPECT_EQ(libraryFolderFor(u"sunday"_s, { library.path() }), third);
    EXPECT_TRUE(libraryFolderFor(u"Way Maker"_s, { library.path() }).isEmpty());

    std::set<int> opened;
    alignas(inotify_event) char buffer[4096];
    ssize_t length = 0;
    while ((length = ::read(watcher, buffer, sizeof buffer)) > 0) {
        for (char* at = buffer; at < buffer + length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(at);
            opened.insert(event->wd);
            at += sizeof(inotify_event) + event->len;
        }
    }
    ::close(watcher);
    EXPECT_TRUE(opened.contains(secondWatch));
    EXPECT_FALSE(opened.contains(thirdWatch));
}
