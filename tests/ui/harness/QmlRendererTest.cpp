#include "app/AppShell.h"
#include "common/TestSupport.h"
#include "testing/ui/QmlRenderer.h"

#include <QColor>

#include <gtest/gtest.h>

using cvl::ui::testing::QmlRenderer;
using cvl::ui::testing::QmlRenderRequest;

namespace {

QUrl swatchUrl()
{
    return QUrl::fromLocalFile(cvl::test::fixturePath(QStringLiteral("ui/render/Swatch.qml")));
}

} // namespace

TEST(QmlRenderer, RendersTheMainWindowAtTheAskedSize)
{
    QmlRenderRequest request;
    request.source = cvl::app::AppShell::rootUrl();
    request.size = QSize(300, 400);

    const auto result = QmlRenderer::render(request);

    EXPECT_TRUE(result.problems.isEmpty()) << result.problems.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(result.image.size(), QSize(300, 400));
}

TEST(QmlRenderer, AppliesPropertiesAndStatesToTheRoot)
{
    struct Case
    {
        const char* what;
        QString state;
        QList<std::pair<QString, QString>> properties;
        QColor expected;
    };
    const Case cases[] = {
        {"as loaded", {}, {}, QColor(Qt::red)},
        {"property", {}, {{QStringLiteral("fill"), QStringLiteral("#00ff00")}}, QColor(Qt::green)},
        {"state", QStringLiteral("alert"), {}, QColor(Qt::blue)},
        {"grouped property", {}, {{QStringLiteral("border.width"), QStringLiteral("20")},
                                  {QStringLiteral("border.color"), QStringLiteral("white")}},
         QColor(Qt::white)},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        QmlRenderRequest request;
        request.source = swatchUrl();
        request.state = test.state;
        request.properties = test.properties;

        const auto result = QmlRenderer::render(request);

        EXPECT_TRUE(result.problems.isEmpty()) << result.problems.join(QLatin1Char('\n')).toStdString();
        ASSERT_EQ(result.image.size(), QSize(40, 30));
        EXPECT_EQ(result.image.pixelColor(20, 15), test.expected);
    }
}

TEST(QmlRenderer, ReportsRequestsItCannotCarryOut)
{
    struct Case
    {
        const char* what;
        QUrl source;
        QString state;
        QList<std::pair<QString, QString>> properties;
        QString expectedProblem;
    };
    const Case cases[] = {
        {"unknown state", swatchUrl(), QStringLiteral("calm"), {}, QStringLiteral("calm")},
        {"unknown property", swatchUrl(), {}, {{QStringLiteral("shade"), QStringLiteral("1")}},
         QStringLiteral("shade")},
        {"missing document", QUrl::fromLocalFile(QStringLiteral("/nonexistent/Nothing.qml")), {}, {},
         QStringLiteral("Nothing.qml")},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        QmlRenderRequest request;
        request.source = test.source;
        request.state = test.state;
        request.properties = test.properties;

        const auto result = QmlRenderer::render(request);

        EXPECT_TRUE(result.problems.join(QLatin1Char('\n')).contains(test.expectedProblem))
            << result.problems.join(QLatin1Char('\n')).toStdString();
    }
}

TEST(QmlRenderer, TypesJsonValuesAndKeepsTheRestAsText)
{
    EXPECT_EQ(QmlRenderer::valueFromText(QStringLiteral("42")), QVariant(42.0));
    EXPECT_EQ(QmlRenderer::valueFromText(QStringLiteral("true")), QVariant(true));
    EXPECT_EQ(QmlRenderer::valueFromText(QStringLiteral("[1, \"a\"]")), QVariant(QVariantList {1.0, QStringLiteral("a")}));
    EXPECT_EQ(QmlRenderer::valueFromText(QStringLiteral("#ff0000")), QVariant(QStringLiteral("#ff0000")));
    EXPECT_EQ(QmlRenderer::valueFromText(QStringLiteral("null")), QVariant(QStringLiteral("null")));
    EXPECT_EQ(QmlRenderer::valueFromText(QStringLiteral("two words")), QVariant(QStringLiteral("two words")));
    EXPECT_EQ(QmlRenderer::valueFromText(QString()), QVariant(QString()));
}
