#pragma once

// A scripted desktop for the screens that reveal and open a built project (the history sheet, the
// progress screen): it records every call and answers as the test sets it up.

#include "ui/history/OpenProjectDesktop.h"

#include <QStringList>

#include <functional>
#include <optional>

namespace cvl::test {

class FakeDesktop final : public OpenProjectDesktop {
public:
    bool selectSucceeds = true;
    bool defaultSucceeds = true;
    QList<OpenProjectApplication> registered;
    QList<OpenProjectApplication> installed;
    std::optional<QString> launchFailure;
    std::optional<QString> relaunchFailure;
    QStringList calls;

    QCoro::Task<bool> selectFile(QString path, QString rootPath) override
    {
        calls.append(QStringLiteral("select:") + path + QStringLiteral(" in ") + rootPath);
        co_return selectSucceeds;
    }
    bool openWithDefaultApplication(const QString& path) override
    {
        calls.append(QStringLiteral("default:") + path);
        return defaultSucceeds;
    }
    QList<OpenProjectApplication> applicationsForFile(const QString&) override { return registered; }
    QList<OpenProjectApplication> installedApplications() override
    {
        calls.append(QStringLiteral("installed"));
        return installed;
    }
    void openWithApplication(const QString& path, const OpenProjectApplication& application,
        std::function<void(std::optional<QString>)> completion) override
    {
        calls.append(QStringLiteral("open:") + path + QStringLiteral(" with ") + application.name);
        pending = [completion = std::move(completion), failure = launchFailure] { completion(failure); };
    }
    std::optional<QString> relaunchApplication() override
    {
        calls.append(QStringLiteral("relaunch"));
        return relaunchFailure;
    }

    // The completion of the last open request, delivered when the test says so.
    std::function<void()> pending;
};

} // namespace cvl::test
