#pragma once

// What a screen does with one folder of the registry: shows it as last known and lets the user
// choose it. The app's is the output path manager; previews and tests put their own in its place.

#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

class FolderChoosing : public QObject {
    Q_OBJECT

public:
    // What the screens show of the folder.
    struct DisplayState {
        // The folder's path as last known.
        std::optional<QString> resolvedPath;
        // The path to use; none when there is no folder.
        std::optional<QString> effectivePath;
        // A look-up is under way; the paths may still change.
        bool isResolving = false;

        bool operator==(const DisplayState&) const = default;
    };

    using QObject::QObject;

    [[nodiscard]] virtual const DisplayState& displayState() const = 0;
    // Lets the user choose the folder and stores it; the stored path, or none when nothing was
    // stored.
    virtual QCoro::Task<std::optional<QString>> pickFolder() = 0;

Q_SIGNALS:
    void displayStateChanged();
};
