// The chooser program: reads one ChooserRequest line on its standard input, shows the chooser, and
// writes the chosen file's URL on its standard output (nothing when cancelled). Its standard input
// stays open while the app waits: a "raise" line brings the chooser to the front (the app's window
// was clicked), and when it closes (the app went away, or no longer wants an answer) the chooser
// closes unanswered.

#include "chooser/ChooserRequest.h"
#include "chooser/DesktopPortal.h"
#include "chooser/widgets/WidgetChooser.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QSocketNotifier>
#include <QTranslator>
#include <QUrl>
#include <QWindow>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// The first line of standard input, read byte by byte so that nothing after it is taken from the
// descriptor the app's going away is watched on.
std::optional<QByteArray> readRequestLine()
{
    QByteArray line;
    constexpr qsizetype kLongest = 1 << 20;
    while (line.size() < kLongest) {
        char byte = 0;
        const ssize_t got = ::read(STDIN_FILENO, &byte, 1);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return std::nullopt;
        }
        if (byte == '\n') {
            return line;
        }
        line.append(byte);
    }
    return std::nullopt;
}

void answer(const QByteArray& line)
{
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    const std::optional<QByteArray> line = readRequestLine();
    const std::optional<cvl::chooser::ChooserRequest> request
        = line ? cvl::chooser::decodeRequest(*line) : std::nullopt;
    if (!request) {
        std::fputs("corvalune-chooser: no chooser request on standard input\n", stderr);
        return EXIT_FAILURE;
    }
    // Before the application object: Qt reads the theme while it starts.
    cvl::chooser::preferDesktopFileChooser();
    QApplication app(argc, argv);
    QApplication::setApplicationName(u"Corvalune"_s);

    // Qt's own texts (the chooser's buttons and labels) in the app's language; none for English.
    QTranslator qtTexts;
    if (!request->qtLanguage.isEmpty()
        && qtTexts.load(
            QLocale(request->qtLanguage), u"qt"_s, u"_"_s, QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(&qtTexts);
    }

    // On X11 the app's window is a foreign window here: the chooser is kept above it and the
    // desktop's chooser is told which window it belongs to.
    QWindow* parent = nullptr;
    if (request->parentWindow != 0 && QGuiApplication::platformName() == u"xcb"_s) {
        parent = QWindow::fromWinId(WId(request->parentWindow));
    }

    cvl::chooser::WidgetChooser chooser(*request, parent);
    QObject::connect(&chooser, &cvl::chooser::WidgetChooser::chosen, [](const QString& path) {
        answer(QByteArray(cvl::chooser::kChosenPrefix) + QUrl::fromLocalFile(path).toEncoded());
    });
    QObject::connect(&chooser, &cvl::chooser::WidgetChooser::finished, &app, &QCoreApplication::quit);

    QSocketNotifier fromApp(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray told;
    QObject::connect(&fromApp, &QSocketNotifier::activated, &app, [&fromApp, &told, &chooser] {
        char bytes[256];
        ssize_t got = 0;
        do {
            got = ::read(STDIN_FILENO, bytes, sizeof bytes);
        } while (got < 0 && errno == EINTR);
        if (got <= 0) {
            fromApp.setEnabled(false);
            QCoreApplication::quit();
            return;
        }
        told.append(bytes, got);
        for (qsizetype end = told.indexOf('\n'); end >= 0; end = told.indexOf('\n')) {
            if (told.left(end) == cvl::chooser::kRaiseLine) {
                chooser.raise();
            }
            told.remove(0, end + 1);
        }
    });

    chooser.show();
    answer(cvl::chooser::kShownLine);
    const int status = QApplication::exec();
    delete parent;
    return status;
}
