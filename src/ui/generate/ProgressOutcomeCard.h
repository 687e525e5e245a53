#pragma once

// The progress screen's outcome card above the progress panel: ready, cancelled or one of the
// failure cards, each with its badge, title, text and buttons, and the ready card's summary tiles.
// Derived afresh from the screen's job on each read; `changed` announces them all, also when the
// clock, the stems folder or an open action's busy state moves.

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <vector>

class ProgressView;

class ProgressOutcomeCard final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Part of a progress screen")

    // "none", "ready", "cancelled", "needsInput", "stemsProblem", "outputFolderError", "reconnect",
    // "buildStopped".
    Q_PROPERTY(QString resultCard READ resultCardName NOTIFY changed)
    // The badge the card begins with, and its tone ("green", "amber", "red").
    Q_PROPERTY(QString cardBadge READ cardBadge NOTIFY changed)
    Q_PROPERTY(QString cardBadgeTone READ cardBadgeTone NOTIFY changed)
    Q_PROPERTY(QString cardTitle READ cardTitle NOTIFY changed)
    Q_PROPERTY(QString cardBody READ cardBody NOTIFY changed)
    // Buttons of the card, left to right: id, title, symbol, style ("primary", "secondary",
    // "subtle"), enabled, loading.
    Q_PROPERTY(QVariantList cardButtons READ cardButtonList NOTIFY changed)
    // The stems folder the stems card shows ("" when none).
    Q_PROPERTY(QString currentStemsFolder READ currentStemsFolder NOTIFY changed)
    Q_PROPERTY(QString projectDisplayName READ projectDisplayName NOTIFY changed)
    Q_PROPERTY(QString readySummaryText READ readySummaryText NOTIFY changed)
    Q_PROPERTY(QString songCountText READ songCountText NOTIFY changed)
    Q_PROPERTY(QString stemsSummaryText READ stemsSummaryText NOTIFY changed)
    Q_PROPERTY(QString buildTimeText READ buildTimeTextNow NOTIFY changed)
    // "" when there is no footnote.
    Q_PROPERTY(QString stemsFootnote READ stemsFootnoteText NOTIFY changed)

public:
    enum class ResultCard {
        none,
        ready,
        cancelled,
        needsInput,
        stemsProblem,
        outputFolderError,
        reconnect,
        buildStopped
    };
    Q_ENUM(ResultCard)

    enum class ActionButtonStyle { primary, secondary, subtle };
    struct ActionButton {
        QString id;
        QString title;
        QString symbol;
        ActionButtonStyle style = ActionButtonStyle::primary;
        bool enabled = true;
        bool loading = false;

        bool operator==(const ActionButton&) const = default;
    };

    // A part of `screen`, which owns it.
    explicit ProgressOutcomeCard(ProgressView& screen);

    [[nodiscard]] ResultCard resultCard() const;
    [[nodiscard]] QString cardBadge() const;
    [[nodiscard]] QString cardBadgeTone() const;
    [[nodiscard]] QString cardTitle() const;
    [[nodiscard]] QString cardBody() const;
    [[nodiscard]] std::vector<ActionButton> cardButtons() const;
    [[nodiscard]] QString currentStemsFolder() const;
    [[nodiscard]] int elapsedSeconds() const;
    [[nodiscard]] static QString buildTimeText(int seconds);
    [[nodiscard]] QString projectDisplayName() const;
    [[nodiscard]] QString songCountText() const;
    [[nodiscard]] QString stemsSummaryText() const;
    [[nodiscard]] std::optional<QString> stemsFootnote() const;
    [[nodiscard]] QString readySummaryText() const;

    // The time moved on: the build time of a job without updates follows the clock.
    Q_INVOKABLE void refreshClock();

Q_SIGNALS:
    void changed();

private:
    [[nodiscard]] QVariantList cardButtonList() const;
    [[nodiscard]] QString resultCardName() const;
    [[nodiscard]] QString buildTimeTextNow() const { return buildTimeText(elapsedSeconds()); }
    [[nodiscard]] QString stemsFootnoteText() const { return stemsFootnote().value_or(QString()); }

    ProgressView& m_screen;
};
