#pragma once

// The desktop of a design preview: it opens and shows nothing. Available, every request succeeds
// in silence; made unavailable, every request fails as on a desktop without a file manager or an
// application for Live sets.

#include "ui/history/OpenProjectDesktop.h"

class PreviewDesktop final : public OpenProjectDesktop {
public:
    bool available = true;
    // The applications that open a folder (file managers), which an unavailable desktop still has.
    QList<OpenProjectApplication> folderApplications;

    QCoro::Task<bool> selectFile(QString, QString) override { co_return available; }
    bool openWithDefaultApplication(const QString&) override { return available; }
    QList<OpenProjectApplication> applicationsForFile(const QString& path) override
    {
        return path.endsWith(QStringLiteral(".als")) ? QList<OpenProjectApplication>() : folderApplications;
    }
    QList<OpenProjectApplication> installedApplications() override { return {}; }
    void openWithApplication(
        const QString&, const OpenProjectApplication&, std::function<void(std::optional<QString>)> completion) override
    {
        completion(available ? std::nullopt : std::optional<QString>(QStringLiteral("Not available in a preview.")));
    }
    std::optional<QString> relaunchApplication() override { return QStringLiteral("Not available in a preview."); }
};
