/*
 * Makes the app's desktop entry the default handler of the schemes in kSchemes by running
 * xdg-mime, except where the user's mimeapps.list already names it. The constructor fills each
 * unset Environment member, so later code uses them unchecked. registerSchemes starts a run nobody
 * waits for; registerSchemesNow does the steps in order: write the entry for a copy that is not
 * installed, set the default for each scheme, then install the bundled MIME type file for that
 * same kind of copy. Problems end as log lines, not as errors to the caller.
 */
#include "platform/linux/URLSchemeRegistrar.h"

#include "support/files/AtomicFile.h"
#include "support/log/Logger.h"
#include "support/settings/BundleInfo.h"
#include "support/settings/PlatformPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <QCoro/QCoroProcess>

#include <cerrno>
#include <memory>

#include <sys/resource.h>

namespace cvl {

using namespace Qt::StringLiterals;

namespace {

const Logger& logger()
{
    static const Logger instance(u"URLSchemeRegistrar"_s);
    return instance;
}

// Characters that make the desktop entry rules ask for a quoted argument.
bool needsQuoting(const QString& argument)
{
    static const QString reserved = u" \t\n\"'\\><~|&;$*?#()`"_s;
    return argument.isEmpty() || std::any_of(argument.cbegin(), argument.cend(), [](QChar c) {
        return reserved.contains(c);
    });
}

} // namespace

const QStringList URLSchemeRegistrar::kSchemes { u"corvalune"_s, u"corvaluneapp"_s };

URLSchemeRegistrar::URLSchemeRegistrar(Environment environment, QObject* parent)
    : QObject(parent)
    , m_environment(std::move(environment))
{
    // The order of these defaults matters: the template path is built from the identifier, the
    // MIME file path from the template path, and the MIME directory from the applications
    // directory. The tests use isNull, so a string that is empty but not null is kept as given.
    if (m_environment.bundleIdentifier.isNull()) {
        m_environment.bundleIdentifier = BundleInfo::bundleIdentifier();
    }
    if (m_environment.bundlePath.isNull()) {
        m_environment.bundlePath = BundleInfo::bundlePath();
    }
    if (m_environment.executablePath.isNull()) {
        m_environment.executablePath = QCoreApplication::applicationFilePath();
    }
    if (m_environment.desktopTemplatePath.isNull()) {
        m_environment.desktopTemplatePath = BundleInfo::resourcesPath() + u"/"_s + desktopFileName();
    }
    if (m_environment.applicationsDirectory.isNull()) {
        m_environment.applicationsDirectory
            = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + u"/applications"_s;
    }
    if (!m_environment.run) {
        m_environment.run = &URLSchemeRegistrar::runProcess;
    }
    if (!m_environment.installed) {
        m_environment.installed = BundleInfo::isInstalled();
    }
    if (m_environment.mimeTypesPath.isNull()) {
        m_environment.mimeTypesPath = QFileInfo(m_environment.desktopTemplatePath).absolutePath() + u"/"_s
            + m_environment.bundleIdentifier + u".mime.xml"_s;
    }
    if (m_environment.mimeDirectory.isNull()) {
        // cleanPath resolves the ".." in the text alone, so the folder need not exist yet:
        // "/home/u/.local/share/applications" gives "/home/u/.local/share/mime".
        m_environment.mimeDirectory = QDir::cleanPath(m_environment.applicationsDirectory + u"/../mime"_s);
    }
    if (m_environment.mimeAppsListPath.isNull()) {
        m_environment.mimeAppsListPath
            = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + u"/mimeapps.list"_s;
    }
}

bool URLSchemeRegistrar::namesDefault(const QByteArray& mimeAppsList, const QString& mimeType, const QString& desktopFile)
{
    // The '=' belongs to the prefix so that a type matches only in full: without it
    // "x-scheme-handler/corvalune" would also match the line for "x-scheme-handler/corvaluneapp".
    const QByteArray prefix = mimeType.toUtf8() + '=';
    bool inDefaults = false;
    for (const QByteArray& rawLine : mimeAppsList.split('\n')) {
        const QByteArray line = rawLine.trimmed();
        if (line.startsWith('[')) {
            inDefaults = line == "[Default Applications]";
        } else if (inDefaults && line.startsWith(prefix)) {
            // The first entry of the first line for the type is the one that counts.
            return QString::fromUtf8(line.mid(prefix.size()).split(';').constFirst()).trimmed() == desktopFile;
        }
    }
    return false;
}

QString URLSchemeRegistrar::bundleLabel() const
{
    return bundleLabel(m_environment.bundlePath);
}

QString URLSchemeRegistrar::bundleLabel(const QString& bundlePath)
{
    QString path = bundlePath;
    // Without this, "/opt/App/" would have an empty last component; with it the label is "App". A
    // lone "/" is kept and ends as "<bundle>".
    while (path.size() > 1 && path.endsWith(u'/')) {
        path.chop(1);
    }
    const QString label = path.section(u'/', -1).trimmed();
    return label.isEmpty() ? u"<bundle>"_s : label;
}

QString URLSchemeRegistrar::desktopFileName() const
{
    return m_environment.bundleIdentifier + u".desktop"_s;
}

// Works in two layers: first the quoting of an Exec argument, then the escapes of a desktop entry
// value. The second must come last because it also doubles the backslashes added by the first. So
// /opt/a$b becomes "/opt/a\$b" and then "/opt/a\\$b", quotes included, while /opt/50%/app needs no
// quotes and becomes /opt/50%%/app.
QString URLSchemeRegistrar::execArgument(const QString& path)
{
    QString argument = path;
    if (needsQuoting(argument)) {
        QString quoted = u"\""_s;
        for (const QChar c : argument) {
            if (c == u'"' || c == u'`' || c == u'$' || c == u'\\') {
                quoted.append(u'\\');
            }
            quoted.append(c);
        }
        quoted.append(u'"');
        argument = quoted;
    }
    argument.replace(u"%"_s, u"%%"_s);
    // A desktop entry value reads "\\" as one backslash.
    argument.replace(u"\\"_s, u"\\\\"_s);
    return argument;
}

std::optional<QByteArray> URLSchemeRegistrar::desktopEntry(const QByteArray& templateBytes, const QString& executable)
{
    // A line break would end the Exec value early and turn the rest of the path into a line of its
    // own.
    if (executable.contains(u'\n') || executable.contains(u'\r')) {
        return std::nullopt;
    }
    // TryExec holds a plain path, not a command line: it takes only the value's backslash escape,
    // with no quotes and no doubled '%'.
    QString tryExec = executable;
    tryExec.replace(u"\\"_s, u"\\\\"_s);
    QStringList lines = QString::fromUtf8(templateBytes).split(u'\n');
    for (QString& line : lines) {
        if (line.startsWith(u"Exec="_s)) {
            // The %u field code is added after execArgument, which would otherwise double its '%'.
            line = u"Exec="_s + execArgument(executable) + u" %u"_s;
        } else if (line.startsWith(u"TryExec="_s)) {
            line = u"TryExec="_s + tryExec;
        }
    }
    return lines.join(u'\n').toUtf8();
}

int URLSchemeRegistrar::installDesktopEntry() const
{
    const files::FileContent content = files::readWholeFile(m_environment.desktopTemplatePath);
    if (content.status != files::FileContent::Status::read) {
        return content.failure ? content.failure->error : ENOENT;
    }
    const std::optional<QByteArray> entry = desktopEntry(content.bytes, m_environment.executablePath);
    if (!entry) {
        return EINVAL;
    }
    if (!QDir().mkpath(m_environment.applicationsDirectory)) {
        return EACCES;
    }
    const QString target = m_environment.applicationsDirectory + u"/"_s + desktopFileName();
    // Written once: an entry that already says the same is left as it is (no write, no fsync).
    if (const files::FileContent current = files::readWholeFile(target, entry->size() + 1);
        current.status == files::FileContent::Status::read && current.bytes == *entry) {
        return 0;
    }
    if (const auto failure = files::writeAtomically(target, *entry, 0644)) {
        // The caller reads 0 as success, so a failure that carries no error number is reported as
        // EIO.
        return failure->error != 0 ? failure->error : EIO;
    }
    return 0;
}

void URLSchemeRegistrar::registerSchemes()
{
    // The run works on a registrar of its own over the same environment: the desktop's tools may
    // still be running when the object that asked for it is gone.
    auto run = [](std::unique_ptr<URLSchemeRegistrar> self) -> QCoro::Task<> {
        // Nobody awaits this task, so an exception not caught here would go unreported.
        try {
            co_await self->registerSchemesNow();
        } catch (...) {
            logger().error(u"URL scheme registration ended unexpectedly."_s);
        }
    };
    // The registrar is passed as a parameter because parameters live in the coroutine's frame
    // until the run ends. A capture would live in the lambda object, which is gone when this
    // function returns.
    run(std::make_unique<URLSchemeRegistrar>(m_environment));
}

// Uses members after its awaits, so the registrar must outlive the task. registerSchemes sees to
// that by giving the run its own object; a direct caller has to keep this one alive.
QCoro::Task<> URLSchemeRegistrar::registerSchemesNow()
{
    const QString identifier = m_environment.bundleIdentifier.trimmed();
    if (identifier.isEmpty()) {
        logger().error(u"Cannot register URL callback handler because the bundle identifier is missing."_s);
        co_return;
    }
    const QString label = bundleLabel();
    // An entry of the user's own would shadow the packaged one, and stay behind pointing at this
    // executable after the package is removed.
    if (const int status = *m_environment.installed ? 0 : installDesktopEntry(); status != 0) {
        logger().error(u"Failed to register bundle for URL callbacks"_s).field(u"bundle_label"_s, label).field(
            u"status"_s, status);
        co_return;
    }
    const QString desktopFile = desktopFileName();
    const CommandRunner run = m_environment.run;
    // Read once for the whole loop: an xdg-mime run may change the list, but each scheme looks
    // only for its own type. When the file cannot be read, xdg-mime is run for each scheme.
    const files::FileContent defaults = files::readWholeFile(m_environment.mimeAppsListPath, 1024 * 1024);
    for (const QString& scheme : kSchemes) {
        const QString mimeType = u"x-scheme-handler/"_s + scheme;
        if (defaults.status == files::FileContent::Status::read && namesDefault(defaults.bytes, mimeType, desktopFile)) {
            continue;
        }
        QStringList arguments { u"default"_s, desktopFile, mimeType };
        auto running = run(u"xdg-mime"_s, std::move(arguments));
        // Waiting here keeps the runs of one registration apart, so they do not write the same
        // list at once. A failed scheme is logged and the loop goes on to the next.
        const int status = co_await std::move(running);
        if (status != 0) {
            logger()
                .error(u"Failed to set default handler for"_s)
                .field(u"scheme"_s, scheme)
                .field(u"bundle"_s, identifier)
                .field(u"status"_s, status);
        }
    }
    logger().debug(u"Registered bundle for URL callbacks"_s).field(u"bundle_label"_s, label);
    if (!*m_environment.installed) {
        co_await installLiveSetType();
    }
}

QCoro::Task<> URLSchemeRegistrar::installLiveSetType() const
{
    const files::FileContent bundled = files::readWholeFile(m_environment.mimeTypesPath);
    if (bundled.status != files::FileContent::Status::read) {
        co_return;
    }
    const QString packages = m_environment.mimeDirectory + u"/packages"_s;
    const QString target = packages + u"/"_s + m_environment.bundleIdentifier + u".xml"_s;
    // The database is rebuilt only for a new or changed file: a launch costs nothing otherwise.
    if (const files::FileContent current = files::readWholeFile(target);
        current.status == files::FileContent::Status::read && current.bytes == bundled.bytes) {
        co_return;
    }
    if (!QDir().mkpath(packages)) {
        logger().error(u"Failed to install the Live set file type"_s).field(u"status"_s, EACCES);
        co_return;
    }
    if (const auto failure = files::writeAtomically(target, bundled.bytes, 0644)) {
        logger().error(u"Failed to install the Live set file type"_s).field(u"status"_s, failure->error);
        co_return;
    }
    // The tool is given the MIME directory itself and looks for the sources in its "packages"
    // folder, so the file has to be written before this run.
    auto running = m_environment.run(u"update-mime-database"_s, QStringList { m_environment.mimeDirectory });
    if (const int status = co_await std::move(running); status != 0) {
        logger().error(u"Failed to update the MIME database"_s).field(u"status"_s, status);
    }
}

// The parameters are taken by value so that the coroutine's frame owns them across its awaits. The
// result is the program's own exit code, or -1 when it did not start, ran out of time or crashed.
QCoro::Task<int> URLSchemeRegistrar::runProcess(QString program, QStringList arguments)
{
    auto process = std::make_unique<QProcess>();
    process->setProgram(program);
    process->setArguments(arguments);
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    // The modifier runs in the child process before the program is loaded, so 0 means the child
    // and the app keeps its own priority. 19 is the lowest priority, and a failure to set it is
    // ignored.
    process->setChildProcessModifier([] { (void)::setpriority(PRIO_PROCESS, 0, 19); });
    auto wrapped = qCoro(*process);
    auto starting = wrapped.start();
    if (!co_await std::move(starting)) {
        co_return -1;
    }
    // A hung xdg-mime is stopped after 30 s rather than left holding its process.
    auto finishing = wrapped.waitForFinished(30'000);
    if (!co_await std::move(finishing)) {
        process->kill();
        co_return -1;
    }
    // After a crash the exit code means nothing, so it must not be passed on as a result.
    if (process->exitStatus() != QProcess::NormalExit) {
        co_return -1;
    }
    co_return process->exitCode();
}

} // namespace cvl
