#pragma once

// The set header card and the top bar's count: the set's name (edited in place), its date, its
// Live version and how many songs it holds. Reads and writes the workspace's session; `changed`
// follows every change of the session.

#include "ui/setbuilder/SetBuilderSessionAccess.h"

#include <QObject>
#include <QString>
#include <QtQmlIntegration/qqmlintegration.h>

class SetBuilderHeaderCard final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Part of a Set Builder workspace")

    Q_PROPERTY(QString setName READ setName WRITE setSetName NOTIFY changed)
    // Empty when the date is absent or empty.
    Q_PROPERTY(QString dateText READ dateText NOTIFY changed)
    // "Live 11"; empty without a Live version.
    Q_PROPERTY(QString liveVersionText READ liveVersionText NOTIFY changed)
    Q_PROPERTY(int songCount READ songCount NOTIFY changed)
    Q_PROPERTY(QString songCountText READ songCountText NOTIFY changed)

public:
    SetBuilderHeaderCard(SetBuilderSessionAccess& session, QObject* parent);

    [[nodiscard]] QString setName() const { return m_session.session().name; }
    void setSetName(const QString& name);
    [[nodiscard]] QString dateText() const;
    [[nodiscard]] QString liveVersionText() const;
    [[nodiscard]] int songCount() const { return static_cast<int>(m_session.session().songs.size()); }
    [[nodiscard]] QString songCountText() const;

Q_SIGNALS:
    void changed();

private:
    SetBuilderSessionAccess& m_session;
};
