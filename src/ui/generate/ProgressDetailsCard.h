#pragma once

// The progress screen's diagnostics disclosure: the output path, the full failure description and
// the last 40 activity-log lines, and whether the disclosure is open (the only value kept here).
// The rest is derived afresh from the screen's job on each read; `changed` announces it all.

#include "protocol/EngineLogEntry.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

class ProgressView;

class ProgressDetailsCard final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Part of a progress screen")

    Q_PROPERTY(bool hasDetails READ hasDetails NOTIFY changed)
    Q_PROPERTY(QString detailsOutputPath READ detailsOutputPath NOTIFY changed)
    Q_PROPERTY(QString detailsFailureText READ detailsFailureText NOTIFY changed)
    // The last 40 log lines, oldest first: id, message, level ("debug", "info", "warning", "error").
    Q_PROPERTY(QVariantList activityLog READ activityLog NOTIFY changed)
    Q_PROPERTY(int activityLogCount READ activityLogCount NOTIFY changed)
    Q_PROPERTY(bool isShowingDetails READ isShowingDetails WRITE setShowingDetails NOTIFY changed)

public:
    // A part of `screen`, which owns it.
    explicit ProgressDetailsCard(ProgressView& screen);

    [[nodiscard]] QList<EngineLogEntry> activityLogEntries() const;
    [[nodiscard]] bool hasDetails() const;
    [[nodiscard]] QString detailsOutputPath() const;
    [[nodiscard]] QString detailsFailureText() const;
    [[nodiscard]] QVariantList activityLog() const;
    [[nodiscard]] int activityLogCount() const;

    [[nodiscard]] bool isShowingDetails() const { return m_isShowingDetails; }
    void setShowingDetails(bool showing);
    // Opens the disclosure.
    Q_INVOKABLE void showDiagnostics();

Q_SIGNALS:
    void changed();

private:
    ProgressView& m_screen;
    bool m_isShowingDetails = false;
};
