// The playback screen's preview (its engine clients answer from files): every request is answered
// with the file's reply, however many the screen sends.

#include "testing/previews/PlaybackScreenPreview.h"
#include "ui/playback/PlaybackTransportViewModel.h"

#include "common/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(PlaybackScreenPreview, EveryTransportActionIsAnsweredWithTheFilesReply)
{
    PlaybackScreenPreview preview;
    preview.setProperty("sessionReply", QUrl::fromLocalFile(cvl::test::fixturePath(u"ui/playback/session-playing.json"_s)));
    preview.setProperty("stemsFolder", u"/home/ana/Stems/Way Maker - D"_s);
    preview.componentComplete();
    ASSERT_EQ(preview.error(), QString());
    PlaybackTransportViewModel* transport = preview.view()->transportViewModel();
    // The preview creates the session as it completes; its rows then show the file's session.
    const auto sessionShown = [&] {
        return !transport->isRunning() && !transport->sessionRows().isEmpty()
            && transport->sessionRows().first().toMap().value(u"reported"_s).toBool();
    };
    ASSERT_TRUE(cvl::test::spinUntil(sessionShown));
    const QVariantList created = transport->sessionRows();
    for (const QString& button : { u"play"_s, u"pause"_s }) {
        SCOPED_TRACE(button.toStdString());
        const QSignalSpy stateChanges(transport, &PlaybackTransportViewModel::stateChanged);
        transport->press(button);
        // Running, then answered.
        ASSERT_TRUE(cvl::test::spinUntil([&] { return stateChanges.count() >= 2 && !transport->isRunning(); }));
        EXPECT_EQ(QJsonDocument(QJsonArray::fromVariantList(transport->sessionRows())).toJson().toStdString(),
            QJsonDocument(QJsonArray::fromVariantList(created)).toJson().toStdString());
    }
}
