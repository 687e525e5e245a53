#pragma once

// What the progress screen asks of the generation flow: the pending stem-match review, leaving a
// finished generation, and cancelling a running one. The generation view model satisfies it; tests
// script it. Kept this narrow so the screen does not depend on how the flow is put together.

#include "protocol/StemMatchResult.h"

#include <QCoro/QCoroTask>

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <vector>

class ProgressGenerationControl : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The composition root gives the generation flow")

public:
    // The engine waits for the user to confirm its stem matches.
    struct MatchReviewConfirmation {
        // Identifies one review; a new review gets a new identifier.
        QString id;
        StemMatchResult matchResult;
        QString planTitle;

        bool operator==(const MatchReviewConfirmation&) const = default;
    };

    using QObject::QObject;

    [[nodiscard]] virtual std::optional<MatchReviewConfirmation> matchReviewConfirmation() const = 0;
    // Forgets the accepted job and any cancellation epoch.
    virtual void clearAcceptedJob() = 0;
    // Ends every folder access and sandbox token taken for the generation.
    virtual void releaseGenerationAccess() = 0;
    // Asks the engine to cancel the followed job; ignores repeats for the same job.
    virtual QCoro::Task<> cancelGeneration() = 0;
    // Sends the confirmed entries with the build again.
    virtual void confirmMatchReview(std::vector<StemMatchEntry> entries) = 0;
    // Abandons the pending build.
    virtual void cancelMatchReview() = 0;
    // Cancels only while a review is still pending.
    virtual void cancelMatchReviewIfPresented() = 0;

Q_SIGNALS:
    void matchReviewConfirmationChanged();
};
