/*
 * Checks the updater from its parts upwards: version ordering, reading an appcast and picking its
 * newest item, Ed25519 signatures, and then the Updater that combines them. For the last step the
 * fixture is delegate, user driver and web server in one. A test puts a feed and its signature
 * into served, starts a check, and spins the event loop until findings or shown has an entry. The
 * running app is build 10, version 2.0, so what counts as an update is measured against that.
 */
#include "Ed25519TestKey.h"
#include "common/TestSupport.h"

#include "platform/linux/AppcastFeed.h"
#include "platform/linux/FeedSignature.h"
#include "platform/linux/UpdateVersion.h"
#include "platform/linux/Updater.h"

#include <QMap>

#include <gtest/gtest.h>

#include <random>

using namespace Qt::StringLiterals;
using cvl::AppcastFeed;
using cvl::AppcastItem;
using cvl::Updater;

namespace {

struct VersionCase {
    const char* older;
    const char* newer;
};

class UpdateVersionOrder : public ::testing::TestWithParam<VersionCase> { };

// Both directions are compared because a function that answered "less" for everything would pass
// the first check alone. Just the sign matters, not the size of the result.
TEST_P(UpdateVersionOrder, NewerIsNewerBothWays)
{
    const QString older = QString::fromUtf8(GetParam().older);
    const QString newer = QString::fromUtf8(GetParam().newer);
    EXPECT_LT(cvl::UpdateVersion::compare(older, newer), 0) << GetParam().older << " < " << GetParam().newer;
    EXPECT_GT(cvl::UpdateVersion::compare(newer, older), 0);
}

INSTANTIATE_TEST_SUITE_P(Table, UpdateVersionOrder,
    ::testing::Values(VersionCase { "1.9", "1.10" }, VersionCase { "9", "10" }, VersionCase { "1.0", "1.0.1" },
        VersionCase { "2.0b3", "2.0" }, VersionCase { "2.0b3", "2.0b4" }, VersionCase { "2.0a1", "2.0b1" },
        VersionCase { "1.0b", "1.0.1" }, VersionCase { "99999999999999999998", "99999999999999999999" },
        VersionCase { "45", "046" }));

// Leading zeros, surrounding spaces and a trailing dot carry no weight, a dash separates like a
// dot, and a separator in front of a letter changes nothing: 2.0-b3 equals 2.0b3.
TEST(UpdateVersion, EqualVersions)
{
    for (const auto& [a, b] : { std::pair { u"1.2"_s, u"1.2"_s }, { u"1.02"_s, u"1.2"_s }, { u"1-2"_s, u"1.2"_s },
             { u"1.0."_s, u"1.0"_s }, { u" 3 "_s, u"3"_s }, { u"1..a"_s, u"1a"_s }, { u"2.0-b3"_s, u"2.0b3"_s } }) {
        EXPECT_EQ(cvl::UpdateVersion::compare(a, b), 0) << a.toStdString() << " vs " << b.toStdString();
    }
}

// The newest item of a feed is only well defined when compare is a total order: over random
// texts it must be antisymmetric and transitive, and "the same version" an equivalence.
TEST(UpdateVersion, CompareIsATotalOrder)
{
    // The fixed seed gives the same texts on each run with one standard library. The distributions
    // are not specified exactly, so another library may draw different ones.
    std::mt19937 random(46);
    // Zero and dot appear twice and so are drawn twice as often, which yields more leading zeros
    // and runs of separators.
    const QString alphabet = u"0012345679ab..- "_s;
    // Length zero is included, so the empty text can take part in the ordering too.
    std::uniform_int_distribution<qsizetype> length(0, 6);
    std::uniform_int_distribution<qsizetype> letter(0, alphabet.size() - 1);
    // These three are put in by hand so that they take part whatever the generator draws.
    QStringList versions { u"1"_s, u"1."_s, u"1..a"_s };
    while (versions.size() < 120) {
        QString text;
        for (qsizetype n = length(random); n > 0; --n) {
            text += alphabet.at(letter(random));
        }
        versions.append(text);
    }
    const qsizetype count = versions.size();
    // A flat table with the result for (a, b) at a * count + b. The 120 texts need 14,400
    // comparisons once, where the triple loop below would otherwise repeat them over 1.7 million
    // triples.
    std::vector<int> order(count * count);
    for (qsizetype a = 0; a < count; ++a) {
        for (qsizetype b = 0; b < count; ++b) {
            const int result = cvl::UpdateVersion::compare(versions[a], versions[b]);
            // Reduced to -1, 0 or 1, because compare() promises a sign: results of 3 and -7 for
            // swapped arguments still agree.
            order[a * count + b] = (result > 0) - (result < 0);
        }
    }
    const auto text = [&](qsizetype i) { return "'" + versions[i].toStdString() + "'"; };
    int failures = 0;
    for (qsizetype a = 0; a < count; ++a) {
        for (qsizetype b = 0; b < count; ++b) {
            // With a equal to b this demands a result that is its own negative, so a text must
            // compare as 0 with itself. The counter goes up only on a violation and is shared with
            // the check below, so at most five are printed.
            if (order[a * count + b] != -order[b * count + a] && failures++ < 5) {
                ADD_FAILURE() << "not antisymmetric: " << text(a) << " " << text(b);
            }
            for (qsizetype c = 0; c < count; ++c) {
                // Ties are covered as well: if a equals b and b equals c, the triples (a, b, c)
                // and (c, b, a) together force a to equal c.
                if (order[a * count + b] <= 0 && order[b * count + c] <= 0 && order[a * count + c] > 0
                    && failures++ < 5) {
                    ADD_FAILURE() << "not transitive: " << text(a) << " <= " << text(b) << " <= " << text(c);
                }
            }
        }
    }
}

// Two of the six items survive. The others have no build number, have one in a foreign namespace,
// or link to a file: or corvalune: address instead of a web page. The spaces around the first link
// are trimmed.
TEST(AppcastFeed, ReadsItemsAndLeavesOutThoseItCannotOffer)
{
    const QByteArray document = R"(<?xml version="1.0"?>
<rss version="2.0" xmlns:corvalune="https://corvaluneapp.com/xml/update" xmlns:other="urn:other">
 <channel>
  <title>Corvalune</title>
  <item><title>Two one</title><link> https://corvaluneapp.com/download </link>
        <corvalune:version>45</corvalune:version><corvalune:shortVersionString>2.1</corvalune:shortVersionString>
        <description><![CDATA[<p>notes</p>]]></description></item>
  <item><title>No short version</title><link>https://corvaluneapp.com/d</link><corvalune:version>46</corvalune:version></item>
  <item><title>No build</title><link>https://corvaluneapp.com/d</link></item>
  <item><title>Foreign version element</title><link>https://corvaluneapp.com/d</link><other:version>50</other:version></item>
  <item><title>File link</title><link>file:///etc/passwd</link><corvalune:version>60</corvalune:version></item>
  <item><title>App link</title><link>corvalune://auth/callback</link><corvalune:version>61</corvalune:version></item>
 </channel>
</rss>)";
    const AppcastFeed feed = AppcastFeed::parse(document);
    ASSERT_EQ(feed.items.size(), 2);
    EXPECT_EQ(feed.items[0],
        (AppcastItem { u"Two one"_s, u"45"_s, u"2.1"_s, QUrl(u"https://corvaluneapp.com/download"_s) }));
    // Without a short version string the build number is what the user gets to see.
    EXPECT_EQ(feed.items[1].displayVersion, u"46"_s);
}

// Each of these must throw instead of giving an empty feed, which would be indistinguishable from
// "no update". Well-formed RSS without a channel is refused as well.
TEST(AppcastFeed, RefusesDocumentsThatAreNotFeeds)
{
    for (const QByteArray& document : { QByteArray(), QByteArray("<html><body/></html>"), QByteArray("<rss><channel>"),
             QByteArray("<rss version=\"2.0\"></rss>"), QByteArray("{\"items\":[]}") }) {
        EXPECT_THROW((void)AppcastFeed::parse(document), cvl::AppcastError) << document.toStdString();
    }
}

// The highest build sits between the two others, so taking the first or last item would fail. As
// text "9" sorts above "12", so the builds have to be compared as versions. A build equal to the
// running one is no update.
TEST(AppcastFeed, NewestUpdateIsTheHighestBuildAboveTheRunningOne)
{
    const AppcastFeed feed = AppcastFeed::parse(cvl::test::appcastWith({ { "9", "1.9" }, { "12", "2.1" }, { "10", "2.0" } }));
    EXPECT_EQ(feed.newestUpdate(u"9"_s)->version, u"12"_s);
    EXPECT_EQ(feed.newestUpdate(u"11"_s)->displayVersion, u"2.1"_s);
    EXPECT_FALSE(feed.newestUpdate(u"12"_s).has_value());
    EXPECT_FALSE(feed.newestUpdate(u"13"_s).has_value());
}

TEST(FeedSignature, AcceptsOnlyTheSignatureOfTheExactBytesUnderTheRightKey)
{
    const cvl::test::Ed25519TestKey key;
    const cvl::test::Ed25519TestKey otherKey;
    const QByteArray feed = cvl::test::appcastWith({ { "12", "2.1" } });
    const QByteArray signature = key.signBase64(feed);

    EXPECT_TRUE(cvl::FeedSignature::verify(feed, signature, key.publicKeyBase64()));
    // Whitespace around the signature or the key is tolerated, such as the newline at the end of a
    // text file.
    EXPECT_TRUE(cvl::FeedSignature::verify(feed, signature + "\n", u" "_s + key.publicKeyBase64() + u"\n"_s));

    QByteArray tampered = feed;
    tampered.replace("2.1", "2.2");
    EXPECT_FALSE(cvl::FeedSignature::verify(tampered, signature, key.publicKeyBase64()));
    EXPECT_FALSE(cvl::FeedSignature::verify(feed, signature, otherKey.publicKeyBase64()));
    EXPECT_FALSE(cvl::FeedSignature::verify(feed, otherKey.signBase64(feed), key.publicKeyBase64()));
    EXPECT_FALSE(cvl::FeedSignature::verify(feed, "not base64!", key.publicKeyBase64()));
    // Forty base64 characters hold 30 bytes, while an Ed25519 signature has 64.
    EXPECT_FALSE(cvl::FeedSignature::verify(feed, signature.left(40), key.publicKeyBase64()));
    // The key is valid base64 but decodes to 5 bytes instead of the 32 of an Ed25519 public key.
    EXPECT_FALSE(cvl::FeedSignature::verify(feed, signature, u"c2hvcnQ="_s));
    EXPECT_FALSE(cvl::FeedSignature::verify(feed, QByteArray(), QString()));
}

// Serves a feed and its signature from memory and records what the updater reported.
class UpdaterTest : public ::testing::Test, public cvl::UpdaterDelegate, public cvl::UpdateUserDriver {
protected:
    // Static because it is the default argument of makeUpdater(), where a non-static member is not
    // allowed.
    static inline const QUrl kFeed { u"https://updates.example.test/linux/appcast.xml"_s };

    std::unique_ptr<Updater> makeUpdater(QUrl feedURL = kFeed)
    {
        auto fetch = [this](QUrl url, qint64 maxBytes) -> QCoro::Task<QByteArray> {
            // Noted before the lookup, so an address that is not served still shows up in the
            // list.
            fetched.append(url);
            if (!served.contains(url)) {
                // Thrown inside a coroutine, so it reaches the updater when the task is awaited
                // and not at the call.
                throw cvl::UpdateCheckError(u"404"_s);
            }
            // Up to one byte more than the limit is returned, enough to tell an oversized answer
            // from one that just fits.
            co_return served.value(url).left(maxBytes + 1);
        };
        auto updater = std::make_unique<Updater>(
            Updater::Configuration { std::move(feedURL), key.publicKeyBase64(), u"10"_s, u"2.0"_s }, this, this, fetch);
        // Checks asked for before start() fetch nothing, so a test using this helper gets an
        // updater that is ready.
        updater->start();
        return updater;
    }

    // Without a signature the feed is signed with the fixture's key and therefore verifies.
    // Passing one allows a mismatch. A second call replaces both entries, which changes the feed
    // under a running updater.
    void serve(const QByteArray& feed, std::optional<QByteArray> signature = std::nullopt)
    {
        served[kFeed] = feed;
        served[Updater::signatureURL(kFeed)] = signature.value_or(key.signBase64(feed));
    }

    // Both kinds of check report to the delegate, so findings fills up in silent and interactive
    // ones alike; the show functions below record what would appear on screen.
    void updaterDidFindValidUpdate(const AppcastItem& item) override { findings.append(item.displayVersion); }
    void updaterDidNotFindUpdate() override { findings.append(u"none"_s); }
    // The item is taken by value so that it lives in the coroutine's frame. Finishing at once acts
    // like a user who dismisses the message immediately.
    QCoro::Task<> showUpdateFound(AppcastItem item) override
    {
        shown.append(u"found "_s + item.displayVersion);
        co_return;
    }
    QCoro::Task<> showUpToDate(QString version) override
    {
        shown.append(u"up to date "_s + version);
        co_return;
    }
    QCoro::Task<> showCheckFailed(QString reason) override
    {
        shown.append(u"failed: "_s + reason);
        co_return;
    }

    cvl::test::Ed25519TestKey key;
    QMap<QUrl, QByteArray> served;
    QList<QUrl> fetched;
    QStringList findings;
    QStringList shown;
};

TEST_F(UpdaterTest, SilentCheckReportsTheNewestUpdateToTheDelegateOnly)
{
    // Builds 11 and 12 are both above the running 10, yet a single finding is expected, for the
    // higher one.
    serve(cvl::test::appcastWith({ { "11", "2.0.1" }, { "12", "2.1" } }));
    auto updater = makeUpdater();
    updater->checkForUpdateInformation();
    ASSERT_TRUE(cvl::test::spinUntil([&] { return !findings.isEmpty(); }));
    EXPECT_EQ(findings, QStringList { u"2.1"_s });
    EXPECT_TRUE(shown.isEmpty());
    // The feed is fetched first and its signature second, once each.
    EXPECT_EQ(fetched, (QList<QUrl> { kFeed, QUrl(u"https://updates.example.test/linux/appcast.xml.sig"_s) }));
}

TEST_F(UpdaterTest, InteractiveCheckShowsWhatItFound)
{
    serve(cvl::test::appcastWith({ { "12", "2.1" } }));
    auto updater = makeUpdater();
    updater->checkForUpdates();
    ASSERT_TRUE(cvl::test::spinUntil([&] { return !shown.isEmpty(); }));
    EXPECT_EQ(shown, QStringList { u"found 2.1"_s });

    // The same updater checks again. Build 10 is the running one, so this time the answer is "up
    // to date", and the delegate hears "none".
    serve(cvl::test::appcastWith({ { "10", "2.0" } }));
    updater->checkForUpdates();
    ASSERT_TRUE(cvl::test::spinUntil([&] { return shown.size() == 2; }));
    EXPECT_EQ(shown.last(), u"up to date 2.0"_s);
    EXPECT_EQ(findings, (QStringList { u"2.1"_s, u"none"_s }));
}

// A feed that cannot be verified or read must not look like "nothing new", so findings has to stay
// empty: not even "none" may be reported.
TEST_F(UpdaterTest, AFeedThatFailsItsChecksIsAnErrorNeverANoUpdate)
{
    const QByteArray feed = cvl::test::appcastWith({ { "12", "2.1" } });
    QByteArray tampered = feed;
    // Only the build number changes, and the signature served with it belongs to the untouched
    // feed.
    tampered.replace("<corvalune:version>12", "<corvalune:version>13");
    struct Case {
        const char* name;
        std::function<void()> arrange;
        QUrl feedURL;
    };
    // The closures refer to feed and tampered by reference and run in the loop below, while both
    // still exist. "<html/>" gets a valid signature, so that case passes verification and has to
    // fail on its content.
    const std::vector<Case> cases {
        { "tampered feed", [&] { serve(tampered, key.signBase64(feed)); }, kFeed },
        { "missing signature", [&] { served.clear(); served[kFeed] = feed; }, kFeed },
        { "signed by another key", [&] { serve(feed, cvl::test::Ed25519TestKey().signBase64(feed)); }, kFeed },
        { "signed but not a feed", [&] { serve("<html/>"); }, kFeed },
        { "plain http to another computer", [&] { serve(feed); }, QUrl(u"http://updates.example.test/appcast.xml"_s) },
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // The cases share one fixture, so results of the previous one must go first, or the wait
        // on shown would end at once with an old message.
        served.clear();
        findings.clear();
        shown.clear();
        testCase.arrange();
        auto updater = makeUpdater(testCase.feedURL);
        // The same failure is looked at twice: as the exception from findUpdate(), and as the
        // message an interactive check shows for it.
        EXPECT_THROW(cvl::test::runTask(updater->findUpdate()), cvl::UpdateCheckError);
        updater->checkForUpdates();
        ASSERT_TRUE(cvl::test::spinUntil([&] { return !shown.isEmpty(); }));
        EXPECT_TRUE(shown.first().startsWith(u"failed: "_s)) << shown.first().toStdString();
        EXPECT_TRUE(findings.isEmpty());
    }
}

TEST_F(UpdaterTest, NothingIsCheckedBeforeTheUpdaterIsStarted)
{
    serve(cvl::test::appcastWith({ { "12", "2.1" } }));
    Updater updater(Updater::Configuration { kFeed, key.publicKeyBase64(), u"10"_s, u"2.0"_s }, this, this,
        [this](QUrl url, qint64) -> QCoro::Task<QByteArray> {
            fetched.append(url);
            co_return QByteArray();
        });
    updater.checkForUpdateInformation();
    updater.checkForUpdates();
    // Gives work that was queued by the two calls a chance to run, so the empty list does not
    // merely mean that it was still waiting.
    QCoreApplication::processEvents();
    EXPECT_TRUE(fetched.isEmpty());
}

// https is accepted for a remote host, plain http just for this computer, and file or empty
// addresses not at all. The signature's suffix goes on the path and the query stays behind it:
// feed.xml?channel=beta becomes feed.xml.sig?channel=beta.
TEST(UpdaterFeedAddress, OnlySecureOrLocalAddressesAreRead)
{
    EXPECT_TRUE(Updater::isAllowedFeedURL(QUrl(u"https://updates.example.test/a.xml"_s)));
    EXPECT_TRUE(Updater::isAllowedFeedURL(QUrl(u"http://127.0.0.1:8123/a.xml"_s)));
    EXPECT_TRUE(Updater::isAllowedFeedURL(QUrl(u"http://localhost/a.xml"_s)));
    EXPECT_FALSE(Updater::isAllowedFeedURL(QUrl(u"http://updates.example.test/a.xml"_s)));
    EXPECT_FALSE(Updater::isAllowedFeedURL(QUrl(u"file:///tmp/a.xml"_s)));
    EXPECT_FALSE(Updater::isAllowedFeedURL(QUrl()));
    EXPECT_EQ(Updater::signatureURL(QUrl(u"https://u.example.test/feed.xml?channel=beta"_s)),
        QUrl(u"https://u.example.test/feed.xml.sig?channel=beta"_s));
}

} // namespace
