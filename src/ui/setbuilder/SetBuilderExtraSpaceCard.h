#pragma once

// The Extra Space panel: preview rows of space between songs, added by the chosen type and length
// ("Transition" and "4" at first; the choices stay after adding) and removed again.

#include "ui/setbuilder/SetBuilderPanelCard.h"

#include <QString>

class SetBuilderExtraSpaceCard final : public SetBuilderPanelCard {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Part of a Set Builder workspace")

    Q_PROPERTY(QString selectedKind READ selectedKind WRITE setSelectedKind NOTIFY selectionChanged)
    Q_PROPERTY(QString selectedBars READ selectedBars WRITE setSelectedBars NOTIFY selectionChanged)

public:
    SetBuilderExtraSpaceCard(SetBuilderSessionAccess& session, QObject* parent);

    [[nodiscard]] QString selectedKind() const { return m_selectedKind; }
    void setSelectedKind(const QString& kind);
    [[nodiscard]] QString selectedBars() const { return m_selectedBars; }
    void setSelectedBars(const QString& bars);

    // Adds a row of the chosen kind and length.
    Q_INVOKABLE void addRow();
    // `id` is the row's id as the panel lists it.
    Q_INVOKABLE void removeRow(const QString& id);

Q_SIGNALS:
    void selectionChanged();

private:
    QString m_selectedKind = QStringLiteral("Transition");
    QString m_selectedBars = QStringLiteral("4");
};
