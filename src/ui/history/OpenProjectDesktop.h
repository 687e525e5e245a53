#pragma once

// The desktop as opening a built project needs it: selecting a file in the file manager, opening a
// file or folder with its default application, the applications that declare they open a file,
// the installed applications, opening a file with one of them, and starting the application anew.
// The progress screen reaches the desktop only through this seam; tests put a scripted one in
// its place.

#include <QCoro/QCoroTask>

#include <QList>
#include <QString>

#include <functional>
#include <optional>

// One installed application as its desktop entry describes it.
struct OpenProjectApplication {
    // The desktop entry's identifier ("ableton-live-12.desktop"); opening goes through it.
    QString id;
    // The entry's name as the desktop shows it ("Ableton Live 12 Suite").
    QString name;

    bool operator==(const OpenProjectApplication&) const = default;
};

class OpenProjectDesktop {
public:
    virtual ~OpenProjectDesktop() = default;

    // Shows the file selected in a file manager window rooted at `rootPath`; false when no file
    // manager did.
    virtual QCoro::Task<bool> selectFile(QString path, QString rootPath) = 0;
    // Opens a file or folder with the desktop's default application; false when refused.
    virtual bool openWithDefaultApplication(const QString& path) = 0;
    // The applications whose desktop entries declare the file's type.
    virtual QList<OpenProjectApplication> applicationsForFile(const QString& path) = 0;
    // Every installed application with a desktop entry.
    virtual QList<OpenProjectApplication> installedApplications() = 0;
    // Asks `application` to open the file. `completion` runs later, on the main thread, with the
    // failure's description or none.
    virtual void openWithApplication(const QString& path, const OpenProjectApplication& application,
        std::function<void(std::optional<QString>)> completion)
        = 0;
    // Starts a new instance of this application and ends this one; the failure's description when
    // the new instance could not be started (this one then keeps running).
    virtual std::optional<QString> relaunchApplication() = 0;

    // The desktop of this session (GIO's application registry and the file manager's D-Bus
    // interface).
    [[nodiscard]] static OpenProjectDesktop& system();
};
