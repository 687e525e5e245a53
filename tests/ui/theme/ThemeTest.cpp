/*
 * Checks the icon font, the symbol table built on it, and the colours, type sizes and font family
 * of the QML theme. The font tests call IconFont directly and ask fontconfig which files the
 * process can see. The others load small QML documents through a QmlHarness, then either read
 * values from the root object's properties or grab an image and measure its pixels. IconFont is
 * used through static calls, so there is no instance for a test to reset. Failed loads print the
 * harness's collected warnings.
 */
#include "testing/ui/QmlHarness.h"
#include "ui/theme/IconFont.h"

#include <QColor>
#include <algorithm>
#include <QFont>
#include <QRawFont>
#include <QTemporaryDir>

#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

using cvl::ui::IconFont;
using cvl::ui::testing::QmlHarness;

namespace {

// Puts the entries on separate lines for a failure message; an empty list gives an empty text.
QString joined(const QStringList& lines)
{
    return lines.join(QLatin1Char('\n'));
}

// Pixels of `image` whose colour differs clearly from `background`, and their bounding box.
struct Ink
{
    int count = 0;
    // This starts as a null rectangle, and uniting that with a first pixel gives just that pixel's
    // square.
    QRect bounds;
};

// The differences of the three channels are added up and must exceed 60. Against black, (20, 20,
// 20) adds up to 60 and is not counted, while (21, 20, 20) gives 61 and is. Faint edge pixels
// therefore do not widen the box.
Ink inkOf(const QImage& image, QColor background)
{
    Ink ink;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (std::abs(pixel.red() - background.red()) + std::abs(pixel.green() - background.green())
                    + std::abs(pixel.blue() - background.blue())
                > 60) {
                ++ink.count;
                ink.bounds |= QRect(x, y, 1, 1);
            }
        }
    }
    return ink;
}

// The files fontconfig lists for the icon family in this process.
QStringList iconFamilyFiles()
{
    QStringList files;
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("Material Icons"));
    // The object set limits the answer to file names; the nullptr ends the variable argument list.
    FcObjectSet* objects = FcObjectSetBuild(FC_FILE, nullptr);
    // A null configuration means fontconfig's current one for this process, so fonts hidden from
    // it are missing from the list too.
    FcFontSet* fonts = FcFontList(nullptr, pattern, objects);
    for (int i = 0; fonts != nullptr && i < fonts->nfont; ++i) {
        FcChar8* file = nullptr;
        if (FcPatternGetString(fonts->fonts[i], FC_FILE, 0, &file) == FcResultMatch) {
            // The string belongs to the font set's pattern, so it is copied before the set is
            // destroyed.
            files << QString::fromUtf8(reinterpret_cast<const char*>(file));
        }
    }
    if (fonts != nullptr) {
        FcFontSetDestroy(fonts);
    }
    // The caller owns the object set and the pattern whether or not a list came back, so they are
    // released outside the null check.
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    return files;
}

} // namespace

// The package installs the family as WOFF and WOFF2 too; Qt drew from the WOFF2 and unpacked it
// at every launch. With the copies hidden, the plain file is the family's only face.
TEST(IconFont, HidesTheSystemsWebFontCopiesOfTheFamily)
{
    ASSERT_TRUE(IconFont::hideWebFontCopies());
    const QStringList files = iconFamilyFiles();
    // The plain file has to be found first; otherwise an empty list would pass the loop below
    // without proving anything.
    EXPECT_TRUE(files.contains(IconFont::defaultPath())) << joined(files).toStdString();
    for (const QString& file : files) {
        EXPECT_FALSE(file.endsWith(QStringLiteral(".woff")) || file.endsWith(QStringLiteral(".woff2")))
            << file.toStdString();
    }
}

TEST(IconFont, LoadsTheMaterialIconsFontAndExplainsEveryFailure)
{
    // Without an argument, load() takes its default path. The error text is printed if that fails,
    // for example when the font is not installed.
    ASSERT_TRUE(IconFont::load().ok()) << IconFont::load().error.toStdString();
    EXPECT_TRUE(IconFont::isLoaded());
    EXPECT_TRUE(IconFont::load().ok()) << "loading the same file twice is harmless";

    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString junk = folder.filePath(QStringLiteral("junk.ttf"));
    {
        // The file object lives in its own block, so it is closed and its bytes are written out
        // before load() reads the path.
        QFile file(junk);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a font at all");
    }
    struct Case
    {
        const char* what;
        QString path;
        QString expected;
    };
    // The rows fail at three different stages: no file, a file that is not a font, and a real font
    // of another family. The first path has the font's usual file name inside an empty folder, so
    // absence alone causes the failure. The last row needs DejaVu Sans at that path, or a
    // different message would appear.
    const Case cases[] = {
        {"missing file", folder.filePath(QStringLiteral("MaterialIcons-Regular.ttf")), QStringLiteral("missing")},
        {"not a font", junk, QStringLiteral("could not be loaded")},
        {"another font", QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"),
         QStringLiteral("is not the Material Icons font")},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        const auto result = IconFont::load(test.path);
        EXPECT_FALSE(result.ok());
        EXPECT_TRUE(result.error.contains(test.expected)) << result.error.toStdString();
        // Whatever the cause, the message must name the file that was tried and the package that
        // provides the font.
        EXPECT_TRUE(result.error.contains(test.path)) << result.error.toStdString();
        EXPECT_TRUE(result.error.contains(QStringLiteral("fonts-material-design-icons-iconfont")));
    }
}

TEST(Symbols, EveryNameOfTheScreensHasAGlyphInTheIconFont)
{
    // Every symbol name the screens are designed with.
    const QStringList screenNames = QStringLiteral(
        "app.dashed arrow.clockwise arrow.right arrow.triangle.2.circlepath arrow.triangle.branch "
        "arrow.up.right.square bolt.circle.fill bolt.fill book.pages calendar.badge.clock calendar.circle.fill "
        "checklist.checked checkmark checkmark.circle checkmark.circle.fill checkmark.shield chevron.compact.down "
        "chevron.compact.up chevron.down chevron.left chevron.right chevron.up circle circle.fill clock "
        "clock.arrow.circlepath doc.badge.gearshape doc.on.doc doc.text.magnifyingglass exclamationmark.circle "
        "exclamationmark.octagon.fill exclamationmark.triangle exclamationmark.triangle.fill "
        "externaldrive.badge.checkmark eye eye.slash folder folder.badge.gearshape folder.badge.plus folder.fill "
        "globe hand.raised.fill info.circle info.circle.fill key.fill largecircle.fill.circle line.3.horizontal "
        "link link.badge.plus link.circle.fill list.bullet.rectangle lock.fill minus.circle music.note "
        "music.note.list paperclip pencil person.circle.fill person.crop.circle.badge.checkmark play.circle.fill "
        "plus plus.circle.fill plus.rectangle.on.rectangle power questionmark.bubble.fill "
        "questionmark.circle.fill rectangle.3.group rectangle.split.3x1 rectangle.stack slider.horizontal.3 "
        "sparkles square.and.arrow.down square.grid.2x2 square.stack.3d.up.fill star.leadinghalf.filled "
        "terminal textformat trash waveform waveform.badge.magnifyingglass waveform.badge.plus waveform.path "
        "waveform.path.ecg xmark xmark.circle xmark.circle.fill xmark.octagon.fill")
                                        .split(QLatin1Char(' '));

    QmlHarness harness;
    ASSERT_TRUE(harness.loadData(R"(
        import QtQuick
        import Corvalune.Theme
        Item { readonly property var table: Symbols.table })"))
        << joined(harness.warnings()).toStdString();
    // The table maps a symbol name to a pair: the icon's name, used here for failure messages, and
    // its code point.
    const QVariantMap table = harness.rootObject()->property("table").toMap();

    const QRawFont font = QRawFont::fromFont(QFont(IconFont::family()));
    ASSERT_TRUE(font.isValid());
    // Qt substitutes another family when the requested one is absent. Without this comparison the
    // glyph checks could be answered by the wrong font.
    ASSERT_EQ(font.familyName(), IconFont::family());
    for (const QString& name : screenNames) {
        SCOPED_TRACE(name.toStdString());
        // This has to be an ASSERT, as does the size check below it, because the entry's two
        // places are then read by index.
        ASSERT_TRUE(table.contains(name));
        const QVariantList entry = table.value(name).toList();
        ASSERT_EQ(entry.size(), 2);
        EXPECT_TRUE(font.supportsCharacter(entry.at(1).toUInt())) << entry.at(0).toString().toStdString();
    }
    // The second pass goes the other way and covers table entries that are not in the list above.
    // It uses value(1), which gives an empty QVariant for a short entry where at(1) would read out
    // of range.
    for (auto it = table.cbegin(); it != table.cend(); ++it) {
        EXPECT_TRUE(font.supportsCharacter(it.value().toList().value(1).toUInt())) << it.key().toStdString();
    }
}

TEST(Symbols, AreDrawnInTheirColourFillingTheirSize)
{
    QmlHarness harness;
    // The document declares `symbolSize` as required, so the value has to be passed in at each
    // load.
    for (const int size : {12, 19, 44}) {
        SCOPED_TRACE(size);
        ASSERT_TRUE(harness.loadData(R"(
            import QtQuick
            import Corvalune.Theme
            Rectangle {
                id: root
                required property int symbolSize
                width: 80
                height: 80
                color: "black"
                Symbol { anchors.centerIn: parent; name: "circle.fill"; size: root.symbolSize; color: "#00ff00" }
            })",
                                     {{QStringLiteral("symbolSize"), size}}))
            << joined(harness.warnings()).toStdString();
        const QImage image = harness.grab();
        const Ink ink = inkOf(image, Qt::black);
        // A filled circle of about the design's size, centred, in the asked colour.
        EXPECT_NEAR(ink.bounds.width(), size, size * 0.25 + 1);
        // The tolerance grows with the size: 12 allows 4 pixels either way, so 8 to 16, and 44
        // allows 12, so 32 to 56.
        EXPECT_NEAR(ink.bounds.height(), size, size * 0.25 + 1);
        // The window is 80 pixels wide, so its middle is at 40. QRect rounds its centre down: a
        // box from 34 to 45 reports 39, which the margin of 2 accepts.
        EXPECT_NEAR(ink.bounds.center().x(), 40, 2);
        EXPECT_NEAR(ink.bounds.center().y(), 40, 2);
        // The middle of a filled circle is away from its smoothed edge, so the colour there can be
        // compared exactly.
        EXPECT_EQ(image.pixelColor(40, 40), QColor(0, 255, 0));
    }
}

TEST(Theme, SongTitlesDrawEmojiInColour)
{
    // White text on black: any clearly coloured pixel comes from the colour emoji face, where a
    // face without emoji draws an empty box in the text's own white.
    QmlHarness harness;
    ASSERT_TRUE(harness.loadData(R"(
        import QtQuick
        import Corvalune.Theme
        Rectangle {
            width: 120
            height: 60
            color: "black"
            Text {
                anchors.centerIn: parent
                text: "\u{1F525}\u{1F64F}"
                color: "white"
                font.family: Theme.fontFamily
                font.pixelSize: 24
            }
        })"))
        << joined(harness.warnings()).toStdString();
    const QImage image = harness.grab();
    int coloured = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // The spread between the strongest and weakest channel measures colour. White, black
            // and the greys between them give 0, while an orange such as (250, 150, 50) gives 200
            // and counts as one.
            coloured += std::max({pixel.red(), pixel.green(), pixel.blue()})
                    - std::min({pixel.red(), pixel.green(), pixel.blue()})
                > 80;
        }
    }
    // Requiring more than 40 such pixels keeps a few stray ones from passing for an emoji.
    EXPECT_GT(coloured, 40);
}

TEST(Symbols, UnknownNameIsReportedAsAWarning)
{
    QmlHarness harness;
    // The load itself must fail, and the warning must quote the name, so a misspelt symbol can be
    // traced from the output.
    EXPECT_FALSE(harness.loadData(R"(
        import QtQuick
        import Corvalune.Theme
        Symbol { name: "no.such.symbol" })"));
    EXPECT_TRUE(joined(harness.warnings()).contains(QStringLiteral("no.such.symbol")))
        << joined(harness.warnings()).toStdString();
}

TEST(Theme, HoldsTheDesignsFixedColoursAndTypeScale)
{
    QmlHarness harness;
    // The theme is read inside QML and handed over as plain properties, which also lets the calls
    // to grey(), white() and withOpacity() run with real arguments.
    ASSERT_TRUE(harness.loadData(R"(
        import QtQuick
        import Corvalune.Theme
        Item {
            readonly property var colours: ({
                windowBase: Theme.windowBase, green: Theme.green, amber: Theme.amber, blue: Theme.blue,
                infoBlue: Theme.infoBlue, red: Theme.red, errorRed: Theme.errorRed, ink: Theme.ink,
                grey45: Theme.grey(0.45), white8: Theme.white(0.08), greenAt14: Theme.withOpacity(Theme.green, 0.14)
            })
            readonly property var sizes: [Theme.titleSize, Theme.title2Size, Theme.headlineSize,
                Theme.subheadlineSize, Theme.bodySize, Theme.calloutSize, Theme.captionSize, Theme.caption2Size]
            readonly property string family: Theme.fontFamily
        })"))
        << joined(harness.warnings()).toStdString();
    const QVariantMap colours = harness.rootObject()->property("colours").toMap();
    // Names are looked up in the map built above. An unknown name yields an invalid QColor, which
    // reads as black and misses the expected values.
    const auto rgba = [&colours](const char* name) {
        const QColor colour = colours.value(QLatin1String(name)).value<QColor>();
        return std::array<double, 4> {colour.redF(), colour.greenF(), colour.blueF(), colour.alphaF()};
    };
    struct Case
    {
        const char* name;
        std::array<double, 4> expected;
    };
    const Case cases[] = {
        {"windowBase", {0.055, 0.055, 0.063, 1}}, {"green", {0, 0.816, 0.518, 1}},
        {"amber", {1, 0.722, 0.192, 1}},          {"blue", {0.298, 0.62, 1, 1}},
        {"infoBlue", {0.38, 0.62, 1, 1}},         {"red", {1, 0.302, 0.302, 1}},
        {"errorRed", {1, 0.35, 0.35, 1}},         {"ink", {0.02, 0.02, 0.03, 1}},
        {"grey45", {0.45, 0.45, 0.45, 1}},        {"white8", {1, 1, 1, 0.08}},
        {"greenAt14", {0, 0.816, 0.518, 0.14}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const auto actual = rgba(test.name);
        for (int i = 0; i < 4; ++i) {
            // Rounding a channel to 8 bits moves it by at most half of 1/255, about 0.002, which
            // fits in the margin. For example, 0.816 becomes 208 of 255, or 0.8157.
            EXPECT_NEAR(actual[i], test.expected[i], 0.003);
        }
    }
    // The list is compared by position, so its order must match the `sizes` array in the document:
    // title 22, second title 17, headline 13 and so on.
    EXPECT_EQ(harness.rootObject()->property("sizes").toList(), (QVariantList {22, 17, 13, 11, 13, 12, 10, 10}));
    EXPECT_EQ(harness.rootObject()->property("family").toString(), QStringLiteral("Inter"));
}
