// Every screen's fixtures, in each named state, in English and in Spanish, at the default window,
// the smallest the app allows and a large one, through the layout check: no control off its card
// or cut off by a clipping parent, no control or text over another text, and no text cut short or
// shrunk while its row has the room. One test per area and language, so that they run side by side.

#include "../common/LookAcrossSizes.h"
#include "common/TestSupport.h"

#include <QDir>

#include <ostream>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

struct Sweep {
    QString area;
    QString language;
};

// The window sizes a fixture is drawn at: a sheet's fixture gets the sheet's share of each window
// (8 points of margin all round).
QList<QSize> sizesFor(const QString& area)
{
    const QList<QSize> windows { QSize(520, 700), QSize(480, 600), QSize(1100, 900) };
    if (area != u"settings"_s) {
        return windows;
    }
    QList<QSize> sheets;
    for (const QSize window : windows) {
        sheets.append(window - QSize(16, 16));
    }
    return sheets;
}

void PrintTo(const Sweep& sweep, std::ostream* out)
{
    *out << (sweep.area + u' ' + sweep.language).toStdString();
}

class LookSweep : public ::testing::TestWithParam<Sweep> { };

TEST_P(LookSweep, EveryFixtureFitsInEveryWindow)
{
    const Sweep sweep = GetParam();
    const QDir folder(cvl::test::fixturePath(u"ui/"_s + sweep.area));
    const QStringList documents = folder.entryList({ u"*.qml"_s }, QDir::Files, QDir::Name);
    ASSERT_FALSE(documents.isEmpty()) << sweep.area.toStdString();
    for (const QString& document : documents) {
        const QStringList problems = cvl::test::ui::lookProblemsAcross(
            QUrl::fromLocalFile(folder.absoluteFilePath(document)), sizesFor(sweep.area), { sweep.language });
        EXPECT_TRUE(problems.isEmpty()) << problems.join(u'\n').toStdString();
    }
}

std::vector<Sweep> everyAreaAndLanguage()
{
    std::vector<Sweep> sweeps;
    const QDir fixtures(cvl::test::fixturePath(u"ui"_s));
    for (const QString& area : fixtures.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        if (QDir(fixtures.filePath(area)).entryList({ u"*.qml"_s }, QDir::Files).isEmpty()) {
            continue;
        }
        for (const QString& language : { u"en"_s, u"es"_s }) {
            sweeps.push_back({ area, language });
        }
    }
    return sweeps;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, LookSweep, ::testing::ValuesIn(everyAreaAndLanguage()),
    [](const ::testing::TestParamInfo<Sweep>& info) {
        return (info.param.area + u'_' + info.param.language).toStdString();
    });

} // namespace
