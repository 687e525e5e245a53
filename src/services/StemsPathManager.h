#pragma once

// The stems root: the folder searched for each song's stems. A thin wrapper around the output
// path manager of the registry folder `stemsFolder`, which holds its access, display state and
// tokens; this object adds the stems-root picker that tells analytics where the folder lies, and
// forwards the inner manager's change notifications.
//
// Screens read and drive the inner manager directly (`inner`); its own picker and
// `clearSelection` send no analytics event.

#include "services/OutputPathAccessing.h"
#include "services/OutputPathManager.h"

#include "analytics/AnalyticsRecorder.h"

#include <QObject>

#include <QCoro/QCoroTask>

class StemsPathManager final : public QObject, public OutputPathAccessing {
    Q_OBJECT
    Q_PROPERTY(OutputPathManager* inner READ inner CONSTANT)

public:
    // `registry` holds the stems root and must outlive the manager; the picker's event goes to
    // `analytics`, and the picker is shown through `dialogs`, which must outlive the manager.
    StemsPathManager(CorvaluneFolderRegistry& registry, AnalyticsRecorder analytics, DialogService& dialogs,
                     QObject* parent = nullptr);

    [[nodiscard]] OutputPathManager* inner() const { return m_inner; }

    // The inner picker; a stored folder is reported as "stems_root_selected" with the class of
    // its location.
    QCoro::Task<std::optional<QString>> pickFolder();

    std::optional<QString> issueSandboxToken(FolderAccessTokens& folderTokens, FolderAccessTokens::Access access)
    {
        return m_inner->issueSandboxToken(folderTokens, access);
    }

    // OutputPathAccessing, all through the inner manager.
    [[nodiscard]] std::optional<QString> effectivePath() const override { return m_inner->displayState().effectivePath; }
    std::optional<QString> beginAccess() override { return m_inner->beginAccess(); }
    std::optional<QString> readSandboxToken(FolderAccessTokens& folderTokens) override
    {
        return issueSandboxToken(folderTokens, FolderAccessTokens::Access::read);
    }
    std::optional<QString> readWriteSandboxToken(FolderAccessTokens& folderTokens) override
    {
        return issueSandboxToken(folderTokens, FolderAccessTokens::Access::readWrite);
    }
    void endAccess() override { m_inner->endAccess(true); }

Q_SIGNALS:
    // The inner manager's revision or display state changed.
    void changed();

private:
    OutputPathManager* m_inner;
    AnalyticsRecorder m_analytics;
};
