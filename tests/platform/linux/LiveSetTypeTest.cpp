/*
 * Checks which application handlerFor picks for a Live set, and which paths isLiveSet accepts.
 * Each case describes a made-up desktop as plain data, which its registry() turns into the three
 * lookups handlerFor asks. The answers therefore come from the table and not from the machine
 * running the test.
 */
#include "platform/linux/LiveSetType.h"

#include <QMap>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using cvl::LiveSetType::Handler;
using cvl::LiveSetType::Registry;

namespace {

const Handler archives { u"org.gnome.FileRoller.desktop"_s, u"Archive Manager"_s };
const Handler live { u"ableton-live-12.desktop"_s, u"Ableton Live 12 Suite"_s };
const Handler live11 { u"ableton-live-11.desktop"_s, u"Ableton Live 11"_s };
const Handler wineLive { u"wine-extension-als.desktop"_s, u"Ableton Live (Wine)"_s };

// A desktop: the type it guesses for a set, its defaults by type, and who declares each type.
struct Desktop {
    // The cases fill these members by position, so their order here matters.
    QString guessed = u"application/x-ableton-live-set"_s;
    QMap<QString, Handler> defaults;
    QMap<QString, QList<Handler>> declaring;

    // The lookups capture this, so the Desktop must outlive the Registry made from it.
    Registry registry() const
    {
        return { [this](const QString&) { return guessed; },
            [this](const QString& type) -> std::optional<Handler> {
                // A missing type must read as no default; value() alone would give an empty
                // Handler that looks like one.
                return defaults.contains(type) ? std::optional(defaults.value(type)) : std::nullopt;
            },
            [this](const QString& type) { return declaring.value(type); } };
    }
};

const QString liveType = u"application/x-ableton-live-set"_s;
const QString gzip = u"application/gzip"_s;

// "Open in Ableton" opened the archive tool: the desktop's default for a set was gzip's. A set
// opens only with an application that declares a Live-set type.
TEST(LiveSetType, ASetOpensOnlyWithAnApplicationThatDeclaresLiveSets)
{
    struct Case {
        const char* name;
        Desktop desktop;
        std::optional<Handler> expected;
    };
    // The third and fifth cases share the list live11, live: with live as default the answer is
    // live, without a default it is the first, live11. In the fourth, the default archives is not
    // among those declaring liveType, so live is expected instead.
    const QList<Case> cases = {
        { "the archive tool is the default and nothing declares sets",
            { liveType, { { liveType, archives }, { gzip, archives } }, { { gzip, { archives } } } }, std::nullopt },
        { "our type not installed: the desktop guesses gzip",
            { gzip, { { gzip, archives } }, { { gzip, { archives } } } }, std::nullopt },
        { "the default for sets is Live", { liveType, { { liveType, live } }, { { liveType, { live11, live } } } },
            live },
        { "the default is the archive tool, inherited from gzip, while Live declares sets",
            { liveType, { { liveType, archives } }, { { liveType, { live } }, { gzip, { archives } } } }, live },
        { "no default: the first that declares sets", { liveType, {}, { { liveType, { live11, live } } } }, live11 },
        { "Wine's type for the extension", { u"application/x-wine-extension-als"_s, {},
                                             { { u"application/x-wine-extension-als"_s, { wineLive } } } },
            wineLive },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cvl::LiveSetType::handlerFor(u"/home/ana/Sunday.als"_s, c.desktop.registry()), c.expected);
    }
}

TEST(LiveSetType, SetsAreKnownByTheirExtension)
{
    EXPECT_EQ(cvl::LiveSetType::mimeType(), u"application/x-ableton-live-set"_s);
    // Case does not matter, but .als must be the last suffix: Sunday.als.gz is refused, and so is
    // a file named just als.
    EXPECT_TRUE(cvl::LiveSetType::isLiveSet(u"/a/Sunday.als"_s));
    EXPECT_TRUE(cvl::LiveSetType::isLiveSet(u"/a/SUNDAY.ALS"_s));
    EXPECT_FALSE(cvl::LiveSetType::isLiveSet(u"/a/Sunday.als.gz"_s));
    EXPECT_FALSE(cvl::LiveSetType::isLiveSet(u"/a/als"_s));
}

} // namespace
