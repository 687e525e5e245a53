/*
 * Recognises the engine's English build lines by pattern and rewrites them in the interface's
 * language. Both public functions go through formOf, which searches one shared table: the first
 * takes the captures to fill the translated text, the second only asks which form a line has, to
 * fold runs of a counting step. Folding matches the engine's original wording, so it has to happen
 * before lines are translated.
 */
#include "state/EngineLogText.h"

#include "services/LocalizationManager.h"

#include <QRegularExpression>
#include <QVariantList>

#include <array>

using namespace Qt::Literals::StringLiterals;

namespace cvl::state {

namespace {

struct Form {
    QRegularExpression pattern;
    // The text's key; its placeholders take the pattern's captures in order.
    QString key;
    // A step the engine reports again and again with a growing count: only its latest line is kept.
    bool counting = false;
};

// The engine's own wording of its build (helper/generation, helper/jobs), anchored whole.
const std::array<Form, 19>& forms()
{
    // Built once, on the first call. The first matching row wins, so a narrow pattern stands
    // before a wider one: "No stems found for Drums in Song" would also fit the row without "in".
    // The array size must equal the number of rows; a spare element would hold an empty pattern,
    // which matches every line.
    static const std::array<Form, 19> table { {
        { QRegularExpression(uR"(^Generation started$)"_s), u"progress.log.started"_s },
        { QRegularExpression(uR"(^Fetching the plan from Planning Center$)"_s), u"build.log.fetching"_s },
        // The carry's counts by kind are for whoever reads the engine's log.
        { QRegularExpression(uR"(^Carried (\d+) audio files into the project's .*$)"_s), u"build.log.carried"_s },
        { QRegularExpression(uR"(^Carried (.+?) as (.+?): .*$)"_s), u"build.log.carried_as"_s },
        { QRegularExpression(uR"(^Generation completed$)"_s), u"progress.log.completed"_s },
        { QRegularExpression(uR"(^Generation cancelled\.?$)"_s), u"progress.log.cancelled"_s },
        { QRegularExpression(uR"(^Matching stems: song (\d+) of (\d+)$)"_s), u"progress.log.matching"_s },
        { QRegularExpression(uR"(^Listening to the guide: song (\d+) of (\d+)$)"_s), u"progress.log.listening"_s },
        { QRegularExpression(uR"(^Timeline: tempo, meter and locators for each song$)"_s), u"progress.log.timeline"_s },
        { QRegularExpression(uR"(^Wiring (\d+) stems into (\d+) audio tracks$)"_s), u"progress.log.wiring"_s },
        { QRegularExpression(uR"(^Wiring the stems into the project folder: (\d+) of (\d+)$)"_s),
            u"progress.log.carrying"_s, true },
        { QRegularExpression(uR"(^Writing (.+\.als)$)"_s), u"progress.log.writing"_s },
        { QRegularExpression(uR"(^Stems for (.+?): (.+)$)"_s), u"progress.log.stems_for"_s },
        { QRegularExpression(uR"(^No stems found for (.+) in (.+)$)"_s), u"progress.log.no_stems_in"_s },
        { QRegularExpression(uR"(^No stems found for (.+)$)"_s), u"progress.log.no_stems"_s },
        { QRegularExpression(uR"(^Sections heard in the guide of (.+) \(named from the plan\): (.+)$)"_s),
            u"progress.log.sections_plan"_s },
        { QRegularExpression(uR"(^Sections heard in the guide of (.+?): (.+)$)"_s), u"progress.log.sections"_s },
        { QRegularExpression(uR"(^Stems shifted to the planned key, tempo kept \(Complex Pro\): (.+)$)"_s),
            u"progress.log.shifted"_s },
        { QRegularExpression(uR"(^AbleSet Sections: AbleSet reads a Sections track from Live 11 on, .*$)"_s),
            u"progress.summary.sections_as_locators"_s },
    } };
    return table;
}

// The result points into the static table, so it stays valid and two lines have the same form
// exactly when their pointers are equal. A null `match` means the caller doesn't need the
// captures.
const Form* formOf(const QString& message, QRegularExpressionMatch* match)
{
    for (const Form& form : forms()) {
        QRegularExpressionMatch found = form.pattern.match(message);
        if (found.hasMatch()) {
            if (match != nullptr) {
                *match = std::move(found);
            }
            return &form;
        }
    }
    return nullptr;
}

} // namespace

QString engineLogLineForUser(const QString& message)
{
    QRegularExpressionMatch match;
    const Form* form = formOf(message, &match);
    if (form == nullptr) {
        return message;
    }
    QVariantList arguments;
    // Capture 0 is the whole line, so arguments start at 1: "Matching stems: song 2 of 5" gives
    // "2" and "5". A pattern without groups gives none.
    for (int i = 1; i <= match.lastCapturedIndex(); ++i) {
        arguments.append(match.captured(i));
    }
    return LocalizationManager::shared().format(form->key, arguments);
}

QList<EngineLogEntry> withCountingStepsCollapsed(const QList<EngineLogEntry>& entries)
{
    QList<EngineLogEntry> kept;
    const Form* lastCounting = nullptr;
    for (const EngineLogEntry& entry : entries) {
        const Form* form = formOf(entry.message, nullptr);
        const bool counting = form != nullptr && form->counting;
        // For "1 of 21", "2 of 21", another line, then "3 of 21", the second replaces the first,
        // the other line ends the run, and "3 of 21" is appended anew.
        if (counting && form == lastCounting && !kept.isEmpty()) {
            kept.back() = entry;
        } else {
            kept.append(entry);
        }
        lastCounting = counting ? form : nullptr;
    }
    return kept;
}

} // namespace cvl::state
