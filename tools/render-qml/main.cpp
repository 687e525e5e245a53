// corvalune-render-qml <qml file or qrc URL> <output.png> [width height]
//                      [--state <name>] [--property <key=value>]...
// corvalune-render-qml --gallery <fixture folder> <output folder>
//   Either form takes --language <en|es> to render in that language (default: the system's
//   preferred language); the choice lives in memory only and never touches the user's settings.
//   renders every document of the folder in its base state and in each state its root declares,
//   to <output folder>/<Document>.png and <Document>-<state>.png.
// Renders offscreen with the software renderer and animations settled, so the same input gives
// the same picture. Exits 0 for a clean render, 1 when the document warned or failed (the
// picture is still written when there is one), 2 for bad arguments.
#include "app/AppShell.h"
#include "services/LocalizationManager.h"
#include "support/settings/UserDefaults.h"
#include "testing/ui/QmlRenderer.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QQuickWindow>

#include <QScopeGuard>

#include <cstdio>
#include <memory>

namespace {

// Puts the message and the help text on stderr and gives the exit code for bad arguments, so
// callers can return it directly.
int usageError(const QCommandLineParser& parser, const QString& message)
{
    std::fprintf(stderr, "%s\n\n%s", qPrintable(message), qPrintable(parser.helpText()));
    return 2;
}

// Writes `result`'s picture to `output` and prints its problems; whether it was clean.
bool writeResult(const cvl::ui::testing::QmlRenderResult& result, const QString& output)
{
    // Printed before the picture is looked at, so a document that gave no picture still tells why.
    for (const QString& problem : result.problems) {
        std::fprintf(stderr, "%s\n", qPrintable(problem));
    }
    if (result.image.isNull()) {
        return false;
    }
    if (!result.image.save(output, "PNG")) {
        std::fprintf(stderr, "Could not write %s\n", qPrintable(output));
        return false;
    }
    std::printf("Wrote %s (%dx%d)\n", qPrintable(output), result.image.width(), result.image.height());
    // A picture with problems is written all the same, but the result is false so that the exit
    // code becomes 1.
    return result.problems.isEmpty();
}

// Returns 2 when there is nothing to render, 1 when the output folder cannot be made or some
// picture was not clean, and 0 otherwise. One bad document does not stop the rest.
int renderGallery(const QString& fixtures, const QString& output)
{
    const QDir fixtureDir(fixtures);
    // Sorted by name, so the pictures and messages come in the same order on each run.
    const QStringList documents = fixtureDir.entryList({QStringLiteral("*.qml")}, QDir::Files, QDir::Name);
    if (!fixtureDir.exists() || documents.isEmpty()) {
        std::fprintf(stderr, "No QML documents in %s\n", qPrintable(fixtures));
        return 2;
    }
    if (!QDir().mkpath(output)) {
        std::fprintf(stderr, "Could not create %s\n", qPrintable(output));
        return 1;
    }
    bool clean = true;
    for (const QString& document : documents) {
        cvl::ui::testing::QmlRenderRequest request;
        request.source = QUrl::fromLocalFile(fixtureDir.absoluteFilePath(document));
        // Only the last suffix is removed: "Card.dark.qml" gives "Card.dark", so it does not
        // overwrite the picture of "Card.qml".
        const QString base = QFileInfo(document).completeBaseName();
        QStringList problems;
        const QStringList states = cvl::ui::testing::QmlRenderer::stateNames(request.source, &problems);
        // writeResult() stands left of the && on purpose: the other way round, the first failure
        // would short-circuit and leave all later pictures unwritten.
        clean = writeResult(cvl::ui::testing::QmlRenderer::render(request), QDir(output).filePath(base + QStringLiteral(".png")))
            && clean;
        for (const QString& state : states) {
            // The same request is reused with only the state changed, so the base picture has to
            // be rendered before this loop.
            request.state = state;
            clean = writeResult(cvl::ui::testing::QmlRenderer::render(request),
                                QDir(output).filePath(QStringLiteral("%1-%2.png").arg(base, state)))
                && clean;
        }
    }
    return clean ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    // The platform plugin is chosen when QGuiApplication is constructed, so this must come first.
    // A value already set by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // Qt Quick takes the graphics API only before the first window is created.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication app(argc, argv);
    cvl::app::AppShell::configureApplication();

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Renders a QML document of the app to a PNG file."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("source"),
                                 QStringLiteral("QML file path or URL (qrc:/qt/qml/Corvalune/App/Main.qml)."));
    parser.addPositionalArgument(QStringLiteral("output"), QStringLiteral("PNG file to write."));
    // Positional arguments are declared for the help text only; the parser does not check their
    // number, which is done by hand below. The brackets split over the two syntax texts read
    // together as [width height].
    parser.addPositionalArgument(QStringLiteral("width"), QStringLiteral("Width in pixels (optional)."),
                                 QStringLiteral("[width"));
    parser.addPositionalArgument(QStringLiteral("height"), QStringLiteral("Height in pixels (optional)."),
                                 QStringLiteral("height]"));
    const QCommandLineOption stateOption(QStringLiteral("state"),
                                         QStringLiteral("State to put the root item in."),
                                         QStringLiteral("name"));
    const QCommandLineOption propertyOption(
        QStringLiteral("property"),
        QStringLiteral("Root property to set before it completes; JSON values are typed, the rest is text. Repeatable."),
        QStringLiteral("key=value"));
    const QCommandLineOption galleryOption(
        QStringLiteral("gallery"),
        QStringLiteral("Render every document of the folder given as source, in every state, into the folder given as output."));
    parser.addOption(stateOption);
    parser.addOption(propertyOption);
    const QCommandLineOption languageOption(QStringLiteral("language"),
        QStringLiteral("Language to render in: en or es (default: the system's preferred language)."),
        QStringLiteral("code"));
    parser.addOption(galleryOption);
    parser.addOption(languageOption);
    // Handles --help and unknown options by printing and ending the process, so the code below
    // sees only declared options.
    parser.process(app);

    // Kept in memory: rendering a picture in Spanish must not switch the user's own app to Spanish.
    cvl::UserDefaults renderDefaults { QString() };
    // Stays empty without --language. It is declared after `renderDefaults` and is therefore
    // destroyed before it.
    std::unique_ptr<LocalizationManager> localization;
    if (parser.isSet(languageOption)) {
        const QString code = parser.value(languageOption);
        // Checked before anything is shared, so this early return leaves nothing to undo.
        if (!LocalizationManager::supportedLanguageCodes().contains(code)) {
            return usageError(parser,
                QStringLiteral("--language takes one of: %1.").arg(LocalizationManager::supportedLanguageCodes().join(u", ")));
        }
        localization = std::make_unique<LocalizationManager>(
            renderDefaults, [code] { return QStringList { code }; }, LocalizationManager::bundledTables());
        localization->applyLanguage();
        LocalizationManager::setShared(localization.get());
    }
    // Declared after `localization`, so on every return from here on it runs first and clears the
    // shared pointer before the manager it points to is destroyed.
    const auto restoreLocalization = qScopeGuard([] { LocalizationManager::setShared(nullptr); });

    const QStringList positional = parser.positionalArguments();
    // Handled before the single-document form; --state and --property are not read here, since the
    // gallery goes through the states itself.
    if (parser.isSet(galleryOption)) {
        if (positional.size() != 2) {
            return usageError(parser, QStringLiteral("--gallery takes a fixture folder and an output folder."));
        }
        return renderGallery(positional.at(0), positional.at(1));
    }
    // Three arguments are refused, as a width without a height is no size.
    if (positional.size() != 2 && positional.size() != 4) {
        return usageError(parser, QStringLiteral("Expected a source, an output and optionally a width and a height."));
    }

    cvl::ui::testing::QmlRenderRequest request;
    // A relative path is resolved against the working directory, and a path that does not exist
    // still becomes a file URL instead of a guessed web address. A text with a scheme, such as
    // qrc:/, stays a URL.
    request.source = QUrl::fromUserInput(positional.at(0), QDir::currentPath(), QUrl::AssumeLocalFile);
    if (positional.size() == 4) {
        bool widthOk = false;
        bool heightOk = false;
        request.size = QSize(positional.at(2).toInt(&widthOk), positional.at(3).toInt(&heightOk));
        // The flags catch text such as "12px", while isEmpty() catches a zero or negative side, as
        // in 0 by 600.
        if (!widthOk || !heightOk || request.size.isEmpty()) {
            return usageError(parser, QStringLiteral("Width and height must be positive whole numbers."));
        }
    }
    request.state = parser.value(stateOption);
    for (const QString& assignment : parser.values(propertyOption)) {
        const qsizetype equals = assignment.indexOf(QLatin1Char('='));
        // Refuses a missing equals sign (-1) and an empty key (0). Only the first sign splits, so
        // "title=a=b" sets title to "a=b", and "title=" passes an empty value.
        if (equals <= 0) {
            return usageError(parser, QStringLiteral("A property is given as key=value, not \"%1\".").arg(assignment));
        }
        request.properties.append({assignment.left(equals), assignment.mid(equals + 1)});
    }

    return writeResult(cvl::ui::testing::QmlRenderer::render(request), positional.at(1)) ? 0 : 1;
}
