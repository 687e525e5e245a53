#pragma once

// The arrangement preview sheet: open while it holds a preview (a song's "Open Arrangement
// Builder" puts one in); closing it, by its button, by Escape or by the platform, clears it.

#include "model/ArrangementBuilderPreview.h"

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QtQmlIntegration/qqmlintegration.h>

#include <optional>

class SetBuilderArrangementPreviewSheet final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Part of a Set Builder workspace")

    Q_PROPERTY(bool open READ isOpen WRITE setOpen NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    // The sheet's content (see arrangementPreviewSheet in SetBuilderPanels.h); empty while closed.
    Q_PROPERTY(QVariantMap content READ content NOTIFY changed)

public:
    explicit SetBuilderArrangementPreviewSheet(QObject* parent);

    [[nodiscard]] bool isOpen() const { return m_preview.has_value(); }
    // Only closing is taken from the look: the sheet opens through `show`.
    void setOpen(bool open);
    [[nodiscard]] QString title() const;
    [[nodiscard]] QVariantMap content() const;
    [[nodiscard]] const std::optional<ArrangementBuilderPreview>& preview() const { return m_preview; }

    void show(const ArrangementBuilderPreview& preview);

Q_SIGNALS:
    void changed();

private:
    std::optional<ArrangementBuilderPreview> m_preview;
};
