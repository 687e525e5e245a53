// The stand-in Planning Center's demo plans: the plans the stand-in engine's demo file holds, with
// the order of service around their songs (headers, media) as a real plan has it.

#include "planningcenter-standin/service/PlanningCenterStandin.h"

namespace cvl::standin {

namespace {

// Builds a song item from one title and one length, each stored twice: for the item in the plan
// and for the song or its arrangement. The item type is not set here and keeps the struct's
// initial value.
PlanningCenterItem song(std::string itemId, std::string title, std::string key, double bpm, std::string meter,
    int length, std::vector<std::string> sequence, std::string songId, std::string arrangementId)
{
    PlanningCenterItem item;
    item.id = std::move(itemId);
    // Copied, not moved, because the song title below still needs the text; that second use is the
    // one that may move it.
    item.title = title;
    item.keyName = std::move(key);
    item.length = length;
    item.songId = std::move(songId);
    item.songTitle = std::move(title);
    item.arrangementId = std::move(arrangementId);
    item.bpm = bpm;
    item.meter = std::move(meter);
    item.arrangementLength = length;
    item.sequence = std::move(sequence);
    return item;
}

// Builds an item that is not a song, such as a header or a media item. Its song, arrangement and
// key fields keep their initial values, and a header can leave out the length, which is then 0.
PlanningCenterItem other(std::string itemId, std::string type, std::string title, int length = 0)
{
    PlanningCenterItem item;
    item.id = std::move(itemId);
    item.itemType = std::move(type);
    item.title = std::move(title);
    item.length = length;
    return item;
}

} // namespace

// Fills in the service types alone; the other options keep their initial values until the
// program's arguments replace them.
PlanningCenterStandinOptions PlanningCenterStandinOptions::demo()
{
    // Cornerstone's key is not chosen in the plan: it comes from its arrangement's key.
    PlanningCenterItem cornerstone = song("item-103", "Cornerstone", "", 72, "4/4", 268,
        { "Verse 1", "Chorus", "Verse 2", "Chorus", "Tag" }, "song-13", "arr-13a");
    // Set after song() returns, since that helper has no parameters for the arrangement's key.
    // Both lines must come before the list below, which takes a copy of the item: a later change
    // to this variable would not reach the plan.
    cornerstone.keyId = "key-13a";
    cornerstone.startingKey = "C";

    PlanningCenterStandinOptions options;
    // The braces nest as service type, plans, items, and the values are matched to fields by
    // position, so reordering the structs' fields means reordering these. The number after a
    // plan's title is positive in the plans whose ids say next or later (6, 13, 3) and negative in
    // those that say past (-8, -20). Some cases are there on purpose to differ: songs with an
    // empty sequence (item-202, item-302, item-501), a service type with no plans at all, and
    // sequences that repeat a section, as Cornerstone's five entries hold Chorus twice.
    options.serviceTypes = {
        { "st-sunday", "Sunday Morning",
            {
                { "plan-sun-next", "Hope Restored", 6,
                    { other("item-100", "header", "Worship"),
                        song("item-101", "Way Maker", "E", 68, "6/8", 312,
                            { "Intro", "Verse 1", "Chorus", "Verse 2", "Chorus", "Bridge", "Chorus" }, "song-11",
                            "arr-11a"),
                        song("item-102", "Goodness of God", "A", 63, "6/8", 295,
                            { "Verse 1", "Chorus", "Verse 2", "Chorus", "Bridge", "Chorus" }, "song-12", "arr-12b"),
                        other("item-104", "media", "Announcements video", 120), cornerstone,
                        other("item-105", "item", "Sermon", 1800) } },
                { "plan-sun-later", "Living Water", 13,
                    { song("item-201", "Build My Life", "G", 70, "4/4", 330, { "Verse 1", "Chorus", "Bridge", "Chorus" },
                          "song-21", "arr-21a"),
                        song("item-202", "Gratitude", "B", 74, "4/4", 301, {}, "song-22", "arr-22c") } },
                { "plan-sun-past", "All Things New", -8,
                    { song("item-301", "Firm Foundation", "D", 75, "4/4", 280, { "Verse", "Chorus", "Bridge" }, "song-31",
                          "arr-31a"),
                        song("item-302", "Great Are You Lord", "G", 76, "4/4", 290, {}, "song-32", "arr-32a") } },
            } },
        { "st-youth", "Youth Night",
            {
                { "plan-youth-next", "Fired Up", 3,
                    { other("item-400", "header", "Opening"),
                        song("item-401", "Graves Into Gardens", "B", 70, "4/4", 360,
                            { "Verse 1", "Pre-Chorus", "Chorus", "Bridge", "Chorus" }, "song-41", "arr-41a") } },
                { "plan-youth-past", "Back to School", -20,
                    { song("item-501", "Raise a Hallelujah", "D", 82, "4/4", 320, {}, "song-51", "arr-51b") } },
            } },
        { "st-christmas", "Christmas Eve", {} },
    };
    return options;
}

} // namespace cvl::standin
