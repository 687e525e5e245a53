#pragma once

// The byte-level reader of the engine's server-sent event stream: cuts the body into lines (LF,
// CR LF or CR, also when a CR LF pair is split between two reads), classifies each line and
// collects one event's name and data lines until an empty line (or the end of the body) hands
// them over.
//
// Nothing grows without bound: a line longer than `maxLineBytes` is cut off while it arrives, and
// an event whose data would exceed `maxEventBytes` is marked oversized; its data is dropped and
// the event is reported as unreadable when dispatched.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <functional>
#include <optional>

class EngineEventStreamParser {
public:
    static constexpr qsizetype maxLineBytes = 1024 * 1024;
    static constexpr qsizetype maxEventBytes = 1024 * 1024;

    struct PendingEvent {
        std::optional<QByteArray> name;
        QList<QByteArray> dataLines;
        bool oversized = false;
    };

    // Called for each empty line (and at the end) with the event collected so far; returns
    // whether it delivered something.
    using Dispatch = std::function<bool(const PendingEvent&)>;
    // Asked before each line is handled; true stops the parser (the rest of the chunk is dropped).
    using ShouldStop = std::function<bool()>;

    // Handles every complete line in `chunk`; returns false when `shouldStop` stopped it.
    bool feed(QByteArrayView chunk, const Dispatch& dispatch, const ShouldStop& shouldStop = {});
    // The end of the body: the unterminated last line counts as a line, then the pending event is
    // dispatched. Returns that dispatch's result.
    bool finish(const Dispatch& dispatch);

    [[nodiscard]] bool anyEventDispatched() const { return m_anyEventDispatched; }

private:
    void handleLine(const Dispatch& dispatch);
    void appendToLine(QByteArrayView bytes);
    bool dispatchPending(const Dispatch& dispatch);

    QByteArray m_line;
    bool m_lineTruncated = false;
    bool m_afterCR = false;
    PendingEvent m_pending;
    qsizetype m_pendingBytes = 0;
    bool m_anyEventDispatched = false;
};
