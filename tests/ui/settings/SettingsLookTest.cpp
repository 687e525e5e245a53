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

// The Live version's title stays on one line beside its picker, which gives up width in a narrow
// sheet: beside a picker of a fixed width "Versión de Live" went on two lines.
TEST(SettingsLook, TheLiveVersionTitleKeepsOneLine)
{
    const QDir folder(cvl::test::fixturePath(u"ui/settings"_s));
    const QStringList wrapped = cvl::test::ui::acrossShownStates(QUrl::fromLocalFile(folder.absoluteFilePath(u"Ready.qml"_s)),
        { QSize(504, 684), QSize(464, 584), QSize(640, 900) }, { u"en"_s, u"es"_s }, [](cvl::ui::testing::QmlHarness& harness) {
            QQuickItem* title = cvl::test::ui::findItem(harness.rootObject(), u"liveVersionTitle"_s);
            if (title == nullptr) {
                return QStringList { u"no Live version title"_s };
            }
            const int lines = title->property("lineCount").toInt();
            return lines == 1 ? QStringList() : QStringList { QStringLiteral("on %1 lines").arg(lines) };
        });
    EXPECT_TRUE(wrapped.isEmpty()) << wrapped.join(u'\n').toStdString();
}

// The engine's health line reads in the screen's language, as the view words it: the preview's
// line stayed English ("Engine answered in 14 ms.") on the Spanish screen.
TEST(SettingsLook, TheHealthLineReadsInTheScreensLanguage)
{
    struct Case {
        const char* document;
        const char* language;
        QString expected;
    };
    const QList<Case> cases = {
        { "RunningLongLog.qml", "en", u"Healthy on port 8765, answered in 14 ms."_s },
        { "RunningLongLog.qml", "es", u"Funciona bien en el puerto 8765; respondió en 14 ms."_s },
        { "EngineFailed.qml", "en", u"No answer from the engine on port 8765."_s },
        { "EngineFailed.qml", "es", u"El motor no responde en el puerto 8765."_s },
    };
    const QDir folder(cvl::test::fixturePath(u"ui/settings"_s));
    for (const Case& c : cases) {
        const QStringList wrong = cvl::test::ui::acrossShownStates(QUrl::fromLocalFile(folder.absoluteFilePath(QString::fromLatin1(c.document))),
            { QSize(504, 684) }, { QString::fromLatin1(c.language) }, [&](cvl::ui::testing::QmlHarness& harness) {
                QQuickItem* line = cvl::test::ui::findItem(harness.rootObject(), u"healthSummary"_s);
                if (line == nullptr) {
                    return QStringList { u"no health line"_s };
                }
                const QString shown = line->property("text").toString();
                return shown == c.expected ? QStringList() : QStringList { u"reads \"%1\""_s.arg(shown) };
            });
        EXPECT_TRUE(wrong.isEmpty()) << wrong.join(u'\n').toStdString();
    }
}

} // namespace
