// One Qt Quick window holding one Text, loaded from QML as the app's window is: what the start-up
// benchmark holds the app against. With `--controls` it is a bare Qt Quick Controls window instead
// (an ApplicationWindow holding one Label, in the Basic style the app uses). It prints the same
// line as the app does on its first frame with content ("corvalune.startup: first content frame")
// and then idles until it is ended.

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>

#include <cstdio>

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const bool controls = QCoreApplication::arguments().contains(QStringLiteral("--controls"));
    QQmlApplicationEngine engine;
    engine.loadData(controls ? QByteArrayLiteral("import QtQuick\nimport QtQuick.Controls.Basic\n"
                                                 "ApplicationWindow { width: 520; height: 700; visible: true\n"
                                                 "  Label { anchors.centerIn: parent; text: \"Corvalune\" } }\n")
                             : QByteArrayLiteral("import QtQuick\n"
                                                 "Window { width: 520; height: 700; visible: true\n"
                                                 "  Text { anchors.centerIn: parent; text: \"Corvalune\" } }\n"));
    if (engine.rootObjects().isEmpty()) {
        return 1;
    }
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().constFirst());
    if (window == nullptr) {
        return 1;
    }
    QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [] {
            static bool reported = false;
            if (!reported) {
                reported = true;
                std::fputs("corvalune.startup: first content frame\n", stderr);
                std::fflush(stderr);
            }
        },
        Qt::DirectConnection);
    return QGuiApplication::exec();
}
