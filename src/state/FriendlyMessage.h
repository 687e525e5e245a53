#pragma once

// The wording a user sees for an engine failure: a card style, a title, a body and up to two
// action captions. Every screen and alert that reports an engine failure goes through
// `fromEngineError`, so the same failure reads the same everywhere; what the actions do is up to
// the screen that shows the message.
//
// The mapping tries, in order: a wording for stems errors that name a folder the user selected,
// the Planning Center failures, a fixed table of known codes, rules on families of codes, the
// engine's own message when it is fit for people, and a generic message.

#include "state/CVLMessageCardStyle.h"

#include "protocol/EngineStructuredErrorPayload.h"
#include "services/FolderFault.h"

#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

struct FriendlyMessage {
    Q_GADGET
    // The card style's case name ("error", "hold", ...).
    Q_PROPERTY(QString styleName READ styleName CONSTANT)
    Q_PROPERTY(QString title MEMBER title CONSTANT)
    Q_PROPERTY(QString body MEMBER body CONSTANT)
    Q_PROPERTY(bool preferEngineMessage MEMBER preferEngineMessage CONSTANT)
    // "" when the message has no such action.
    Q_PROPERTY(QString primaryLabel READ primaryLabelText CONSTANT)
    Q_PROPERTY(QString secondaryLabel READ secondaryLabelText CONSTANT)

public:
    CVLMessageCardStyle style = CVLMessageCardStyle::error;
    QString title;
    QString body;
    // True only when a table row asks for the engine's own message and the engine sent none fit
    // to show; the screen may then show its own detail in place of the body.
    bool preferEngineMessage = false;
    std::optional<QString> primaryLabel;
    std::optional<QString> secondaryLabel;

    bool operator==(const FriendlyMessage&) const = default;

    // Always answers a message; no side effects.
    [[nodiscard]] static FriendlyMessage fromEngineError(const EngineStructuredErrorPayload& error);

    // The steps of fromEngineError, public so their rules can be checked one by one.
    [[nodiscard]] static std::optional<FriendlyMessage> stemsFolderMessage(const EngineStructuredErrorPayload& error);
    // The output folder the engine could not write into: full (with what the build needs and what
    // is free, when the engine measured it), read-only, not writable or gone, the folder named.
    [[nodiscard]] static std::optional<FriendlyMessage> outputFolderMessage(const EngineStructuredErrorPayload& error);
    // A folder fault in words, the folder `path` named by its last component (unnamed when empty).
    // A full disk says what the build needs and what is free when both are known.
    [[nodiscard]] static FriendlyMessage folderFaultMessage(FolderFault fault, const QString& path,
        std::optional<qint64> bytesNeeded = std::nullopt, std::optional<qint64> bytesFree = std::nullopt);
    // The engine's Planning Center codes, each in words of its own (PlanningCenterFailure).
    [[nodiscard]] static std::optional<FriendlyMessage> planningCenterMessage(const EngineStructuredErrorPayload& error);
    // A template saved in a newer Live than the build's target: the reason in the app's words, and
    // the build for the template's Live as the way on.
    [[nodiscard]] static std::optional<FriendlyMessage> templateVersionMessage(const EngineStructuredErrorPayload& error);
    // The same words for the template file `file` (none when unnamed) saved in Live `release` and a
    // build for Live `target`: said before a build as after one.
    [[nodiscard]] static FriendlyMessage templateVersionMessage(const QString& file, int release, int target);
    // The template's Live release (10, 11 or 12) of such a failure, when the engine named it.
    [[nodiscard]] static std::optional<int> templateLiveRelease(const EngineStructuredErrorPayload& error);
    // The row for an already lower-cased code.
    [[nodiscard]] static std::optional<FriendlyMessage> codeTable(const QString& lowercasedCode);
    [[nodiscard]] static std::optional<FriendlyMessage> prefixRuleMessage(const QString& lowercasedCode);
    // Stack traces, file formats and internal names that must not reach people.
    [[nodiscard]] static bool isTechnicalText(QStringView text);
    [[nodiscard]] static FriendlyMessage genericMessage();

    // Helpers of the stems-folder wording.
    [[nodiscard]] static bool isNoUsableAudioError(const EngineStructuredErrorPayload& error);
    [[nodiscard]] static bool isFolderReadError(const EngineStructuredErrorPayload& error);
    [[nodiscard]] static QString noAudioTitle(const EngineStructuredErrorPayload& error);
    [[nodiscard]] static QString folderAccessTitle(const EngineStructuredErrorPayload& error);
    [[nodiscard]] static std::optional<QString> songReference(const EngineStructuredErrorPayload& error);
    [[nodiscard]] static std::optional<QString> folderReference(const EngineStructuredErrorPayload& error);
    // The trimmed, non-empty value of the first key present exactly, else of the first key
    // present in another letter case.
    [[nodiscard]] static std::optional<QString> detailValue(
        const EngineStructuredErrorPayload& error, const QStringList& keys);
    // The first non-empty first capture of the patterns, tried in order (case-insensitive).
    [[nodiscard]] static std::optional<QString> firstCapture(const QString& text, const QStringList& patterns);
    // Code, message, failure reason and every detail key and value, joined with blanks.
    [[nodiscard]] static QString searchText(const EngineStructuredErrorPayload& error);

private:
    [[nodiscard]] QString styleName() const { return rawValue(style); }
    [[nodiscard]] QString primaryLabelText() const { return primaryLabel.value_or(QString()); }
    [[nodiscard]] QString secondaryLabelText() const { return secondaryLabel.value_or(QString()); }
};

Q_DECLARE_METATYPE(FriendlyMessage)
