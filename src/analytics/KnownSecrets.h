#pragma once

// The secret values this app holds and hands out: the signed-in user's tokens and the credentials
// the engine helper is launched with. Whatever the helper writes, on its output or in its job
// events, may repeat one of them, in any shape a reader would take for it; no log shows it.
//
// A value is replaced wherever it appears in a text: as written, and as a reader would take the
// text after up to four rounds of unescaping (JSON string escapes such as "\u0041" or "\/", and
// percent-encoded ASCII), in part or whole.
//
// Any thread: the values are guarded by a lock.

#include <QMutex>
#include <QString>
#include <QStringView>

#include <memory>
#include <vector>

class KnownSecrets {
public:
    static constexpr QStringView kMarker = u"<redacted-secret>";
    // Values shorter than this are not treated as secrets: they would redact ordinary words.
    static constexpr qsizetype kMinimumLength = 6;

    // Replaces the values (trimmed; too short ones and repeats left out).
    void set(std::vector<QString> secrets);
    [[nodiscard]] bool isEmpty() const;

    // `text` with every value replaced by the marker, whether written as it is or with any of its
    // characters escaped.
    [[nodiscard]] QString replacing(QString text) const;
    // `text` without an end that could be the first part of a value (or of an escape), for a text
    // cut before its end.
    [[nodiscard]] QString withoutSecretStart(QString text) const;
    // What a log may show of a text the helper wrote: every value replaced, then the privacy rules
    // (EventRedactor::scrub).
    [[nodiscard]] QString redact(const QString& text) const;

    // The app's own values, kept up to date by the engine process manager; none until the
    // composition root installs them (main thread).
    static void setShared(std::shared_ptr<KnownSecrets> secrets);
    [[nodiscard]] static std::shared_ptr<KnownSecrets> shared();
    // `redact` with the shared values, or the privacy rules alone when none are installed.
    [[nodiscard]] static QString redactWithShared(const QString& text);
    // A JSON document from the helper (an event, its status) with every shared value replaced, before
    // it is decoded: any of its fields may be shown or logged. The privacy rules are left to whoever
    // logs; the document's paths are still needed as they are. Text that is not UTF-8 is returned
    // as it is (the decoder refuses it).
    [[nodiscard]] static QByteArray replacingSharedInDocument(const QByteArray& document);

private:
    mutable QMutex m_lock;
    // Longest first.
    std::vector<QString> m_secrets;
};
