// The settings sheet's look: each named state fits its cards, in English and Spanish, at the size
// the sheet gets in the default window (520x700 less its margins), in the smallest window the app
// allows (480x600) and in a large one.

#include "../common/LookAcrossSizes.h"
#include "common/TestSupport.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

TEST(SettingsLook, EveryNamedStateFitsItsCardsAtEveryWindowSize)
{
    const QDir folder(cvl::test::fixturePath(u"ui/settings"_s));
    const QStringList documents = folder.entryList({ u"*.qml"_s }, QDir::Files, QDir::Name);
    ASSERT_GE(documents.size(), 4);
    for (const QString& document : documents) {
        const QStringList problems = cvl::test::ui::lookProblemsAcross(
            QUrl::fromLocalFile(folder.absoluteFilePath(document)), { QSize(504, 684), QSize(464, 584), QSize(640, 900) });
        EXPECT_TRUE(problems.isEmpty()) << problems.join(u'\n').toStdString();
    }
}

// The stems library's path wraps between its words and folders, never inside one ("Multitracks from
// t / he band rehearsal folder").
TEST(SettingsLook, TheStemsLibrarysPathBreaksNoWord)
{
    const QDir folder(cvl::test::fixturePath(u"ui/settings"_s));
    const QStringList broken = cvl::test::ui::wordsBrokenAcross({ QUrl::fromLocalFile(folder.absoluteFilePath(u"Ready.qml"_s)) },
        u"stemsFolder"_s, { QSize(504, 684), QSize(464, 584), QSize(640, 900) });
    EXPECT_TRUE(broken.isEmpty()) << broken.join(u'\n').toStdString();
}

} // namespace
