// The look tests' first sweep: every fixture document of a screen area drawn at a few sizes.
#pragma once

#include "UiTestSupport.h"
#include "common/TestSupport.h"
#include "testing/ui/QmlRenderer.h"

#include <QDir>
#include <QList>
#include <QSize>
#include <QStringList>
#include <QUrl>

namespace cvl::test::ui {

// Every fixture document of a screen area (tests/fixtures/<area>/*.qml) drawn at each size (an
// empty size keeps the document's own): how many there are, and a line for each drawing that came
// out empty or with a warning ("Doc.qml 1100x900: ...").
struct FixtureDrawings {
    qsizetype documents = 0;
    QStringList problems;
};

inline FixtureDrawings drawEveryFixture(const QString& area, const QList<QSize>& sizes)
{
    const QDir folder(cvl::test::fixturePath(area));
    const QStringList documents = folder.entryList({ QStringLiteral("*.qml") }, QDir::Files, QDir::Name);
    FixtureDrawings drawn;
    drawn.documents = documents.size();
    for (const QString& document : documents) {
        for (const QSize size : sizes) {
            const QString where = QStringLiteral("%1 %2x%3: ").arg(document).arg(size.width()).arg(size.height());
            cvl::ui::testing::QmlRenderRequest request;
            request.source = QUrl::fromLocalFile(folder.absoluteFilePath(document));
            request.size = size;
            const auto result = cvl::ui::testing::QmlRenderer::render(request);
            if (result.image.isNull()) {
                drawn.problems.append(where + QStringLiteral("nothing drawn"));
            }
            for (const QString& problem : result.problems) {
                drawn.problems.append(where + problem);
            }
        }
    }
    return drawn;
}

} // namespace cvl::test::ui
