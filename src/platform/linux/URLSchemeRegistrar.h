#pragma once

// Makes the running app the user's handler of its two URL schemes ("corvalune", "corvaluneapp"),
// so that the sign-in service's e-mail links and Google sign-in's callback come back to it.
//
// On Linux a handler is a desktop entry whose MimeType lists "x-scheme-handler/<scheme>". An
// installed app has its entry in the system's applications folder already (the package put it
// there), so registering only makes that entry the default handler of each scheme with
// `xdg-mime default`. A copy running from the build tree has no such entry: it first writes one
// (the bundled template with Exec pointing at the running executable) into the user's
// applications folder, and beside it the Live-set file type the package would have installed
// (LiveSetType), so that "Open in Ableton" finds Live's own handler rather than an archive tool.
// Failures are logged and otherwise ignored: the app runs on, and links that still arrive are
// routed as usual.
//
// Main thread only. The composition root makes the running app's registrar. `registerSchemes`
// returns at once; the xdg-mime runs finish later, also after the registrar is gone.

#include <QObject>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace cvl {

class URLSchemeRegistrar final : public QObject {
    Q_OBJECT

public:
    // Runs a program to its end and answers its exit status; a negative status when it could
    // not be started or crashed.
    using CommandRunner = std::function<QCoro::Task<int>(QString program, QStringList arguments)>;

    // Where registration reads and writes. Empty members take the running app's values.
    struct Environment {
        QString bundleIdentifier; // the desktop entry's name without ".desktop"
        QString bundlePath; // names the bundle in log lines
        QString executablePath; // what the entry starts
        QString desktopTemplatePath; // the bundled entry
        QString applicationsDirectory; // $XDG_DATA_HOME/applications
        CommandRunner run; // default: QProcess
        std::optional<bool> installed; // default: BundleInfo::isInstalled()
        // The bundled shared-mime-info file (default: "<bundle identifier>.mime.xml" beside the
        // desktop template) and the user's MIME database it goes into (default: "mime" beside the
        // applications folder).
        QString mimeTypesPath;
        QString mimeDirectory;
        // The user's list of default applications that `xdg-mime default` writes (default:
        // $XDG_CONFIG_HOME/mimeapps.list): a scheme it already hands to the entry is not asked for
        // again, so a launch after the first runs no process.
        QString mimeAppsListPath;
    };

    // The schemes, in registration order.
    static const QStringList kSchemes; // "corvalune", "corvaluneapp"

    explicit URLSchemeRegistrar(Environment environment, QObject* parent = nullptr);

    // Writes the desktop entry and makes it every scheme's default handler (C++ reserves the
    // word `register`). Never fails; every problem is logged.
    void registerSchemes();
    // The same, awaitable (tests).
    QCoro::Task<> registerSchemesNow();

    // The bundle's last path component, trimmed; "<bundle>" when that is empty.
    [[nodiscard]] QString bundleLabel() const;
    [[nodiscard]] static QString bundleLabel(const QString& bundlePath);
    // The desktop entry's file name: "<bundle identifier>.desktop".
    [[nodiscard]] QString desktopFileName() const;

    // The template with its Exec and TryExec lines pointing at `executable`; none when the path
    // cannot be written into a desktop entry (a line break in it).
    [[nodiscard]] static std::optional<QByteArray> desktopEntry(const QByteArray& templateBytes, const QString& executable);
    // `path` as one argument of an Exec line: quoted where the desktop entry rules ask for it,
    // with '%' doubled and the string escapes of a desktop entry value applied.
    [[nodiscard]] static QString execArgument(const QString& path);

    // Whether the [Default Applications] of a mimeapps.list name `desktopFile` first for
    // `mimeType`.
    [[nodiscard]] static bool namesDefault(const QByteArray& mimeAppsList, const QString& mimeType, const QString& desktopFile);

    // Runs `program` through QProcess without blocking the event loop, at the lowest priority:
    // the desktop's tools run beside the window's first moments and never ahead of them.
    static QCoro::Task<int> runProcess(QString program, QStringList arguments);

private:
    // The entry written, or the error number that stopped it.
    [[nodiscard]] int installDesktopEntry() const;
    // The Live-set type put into the user's MIME database, when it is not there as bundled.
    QCoro::Task<> installLiveSetType() const;

    Environment m_environment;
};

} // namespace cvl
