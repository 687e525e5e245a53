#pragma once

// The stem-match review the progress screen presents while the generation waits for it: the
// engine's proposal and the review's identity as the generation flow holds them (a copy kept so a
// change is announced once), and the review's answers, which go back to the flow.

#include "ui/generate/ProgressGenerationControl.h"

#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <optional>

class ProgressView;

class ProgressMatchReview final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Part of a progress screen")

    // The engine's stem-match proposal while the generation waits for its review (a
    // StemMatchResult in a QVariant; invalid otherwise), and the review's identity.
    Q_PROPERTY(QVariant matchReviewProposal READ matchReviewProposal NOTIFY changed)
    Q_PROPERTY(QString matchReviewID READ matchReviewID NOTIFY changed)
    // The review sheet is up; writing false (the sheet was dismissed) cancels a review still
    // pending, writing true is ignored.
    Q_PROPERTY(bool isShowingMatchReview READ isShowingMatchReview WRITE setShowingMatchReview NOTIFY changed)

public:
    // A part of `screen`, which owns it.
    explicit ProgressMatchReview(ProgressView& screen);

    [[nodiscard]] const std::optional<ProgressGenerationControl::MatchReviewConfirmation>&
    matchReviewConfirmation() const
    {
        return m_matchReviewConfirmation;
    }
    [[nodiscard]] QVariant matchReviewProposal() const;
    [[nodiscard]] QString matchReviewID() const;
    [[nodiscard]] bool isShowingMatchReview() const { return m_matchReviewConfirmation.has_value(); }
    void setShowingMatchReview(bool showing)
    {
        if (!showing) {
            matchReviewDismissed();
        }
    }

    // The review's two answers: the confirmed entries (a std::vector<StemMatchEntry> in a
    // QVariant, as the sheet hands them over), or cancel.
    Q_INVOKABLE void confirmMatchReview(const QVariant& entries);
    Q_INVOKABLE void cancelMatchReview();
    // The match review was closed another way (the window dismissed it).
    Q_INVOKABLE void matchReviewDismissed();
    // Takes the generation flow's pending review again.
    void syncMatchReview();

Q_SIGNALS:
    void changed();

private:
    ProgressView& m_screen;
    std::optional<ProgressGenerationControl::MatchReviewConfirmation> m_matchReviewConfirmation;
};
