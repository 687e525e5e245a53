#include "helper/generation/BuildPlan.h"

#include <gtest/gtest.h>

#include <QJsonArray>

using namespace cvl::helper;
using namespace Qt::Literals::StringLiterals;

namespace {

BuildPlan twoSongs()
{
    BuildPlan spec;
    spec.source = u"manual"_s;
    spec.projectName = u"Sunday"_s;
    spec.outputDir = u"/projects"_s;
    for (const QString& title : { u"Opening"_s, u"Closing"_s }) {
        SongSpec song;
        song.title = title;
        song.bpm = 72;
        song.stemFiles = { u"/stems/"_s + title + u"/Click.wav"_s, u"/stems/"_s + title + u"/Bass.wav"_s };
        spec.songs.push_back(song);
    }
    return spec;
}

QJsonArray stemsOf(const QJsonObject& json, int song)
{
    return json.value(u"songs"_s).toArray().at(song).toObject().value(u"stem_files"_s).toArray();
}

// A form once made is handed out again for an equal build plan, so every change after it, to the build plan or
// to a copy of it, must still show in the next one.
TEST(BuildPlanJson, EveryChangeAfterTheFormWasMadeShowsInTheNextOne)
{
    BuildPlan spec = twoSongs();
    const QJsonObject first = spec.toJson();
    EXPECT_EQ(spec.toJson(), first);
    EXPECT_EQ(BuildPlan::fromJson(first), spec);

    spec.songs[1].stemFiles.append(u"/stems/Closing/Keys.wav"_s);
    EXPECT_EQ(stemsOf(spec.toJson(), 1).size(), 3);
    spec.songs[0].stemFiles[0] = u"/elsewhere/Click.wav"_s;
    EXPECT_EQ(stemsOf(spec.toJson(), 0).at(0).toString(), u"/elsewhere/Click.wav"_s);
    spec.projectName = u"Evening"_s;
    EXPECT_EQ(spec.toJson().value(u"project_name"_s).toString(), u"Evening"_s);
    EXPECT_EQ(BuildPlan::fromJson(spec.toJson()), spec);

    BuildPlan copy = spec;
    const QJsonObject shared = copy.toJson();
    copy.songs.pop_back();
    EXPECT_EQ(copy.toJson().value(u"songs"_s).toArray().size(), 1);
    EXPECT_EQ(spec.toJson(), shared);
    EXPECT_EQ(spec.toJson().value(u"songs"_s).toArray().size(), 2);
}

} // namespace
