// Writes a PNG of the screen of the display it runs on, for pictures of the running app under a
// virtual display:  DISPLAY=:99 corvalune-screen-grab out.png [WIDTHxHEIGHT]
// With a size, only that much of the screen's top left corner, where a window sits on a display
// without a window manager.

#include <QGuiApplication>
#include <QPixmap>
#include <QRegularExpression>
#include <QScreen>

#include <cstdio>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication application(argc, argv);
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: corvalune-screen-grab <out.png> [WIDTHxHEIGHT]\n");
        return 2;
    }
    int width = -1;
    int height = -1;
    if (argc == 3) {
        const QRegularExpressionMatch size
            = QRegularExpression(QStringLiteral("^([1-9][0-9]{0,4})x([1-9][0-9]{0,4})$")).match(QString::fromLocal8Bit(argv[2]));
        if (!size.hasMatch()) {
            std::fprintf(stderr, "the size must read WIDTHxHEIGHT, as 520x700\n");
            return 2;
        }
        width = size.captured(1).toInt();
        height = size.captured(2).toInt();
    }
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) {
        std::fprintf(stderr, "no screen to grab\n");
        return 1;
    }
    const QPixmap picture = screen->grabWindow(0, 0, 0, width, height);
    if (picture.isNull() || !picture.save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "could not grab or write the picture\n");
        return 1;
    }
    return 0;
}
