/*
 * Reads the result's doubtful cues twice over, once to write a paragraph for each song and once to
 * cut the engine's matching sentences from its message, so both functions should be given the same
 * result.
 */
#include "ui/generate/ProgressDoubtfulCues.h"

#include "services/L10n.h"

using namespace Qt::Literals::StringLiterals;

QStringList doubtfulCuesParagraphs(const EngineBuildResult& result)
{
    QStringList paragraphs;
    for (const EngineBuildResult::DoubtfulCues& cues : result.doubtfulCues()) {
        QStringList bars;
        for (const qint64 bar : cues.bars) {
            bars.append(QString::number(bar));
        }
        // The number of bars picks the plural form; bars 4 and 12 are joined as "4, 12".
        paragraphs.append(L10n::plural(u"progress.summary.doubtful_cues"_s, static_cast<qint64>(cues.bars.size()),
            cues.song, bars.join(u", "_s)));
    }
    return paragraphs;
}

QString withoutDoubtfulCues(const QString& message, const EngineBuildResult& result)
{
    QString rest = message.trimmed();
    bool cut = false;
    for (const EngineBuildResult::DoubtfulCues& cues : result.doubtfulCues()) {
        // An empty sentence is skipped because every text contains it: cut would be set and the
        // spacing changed for nothing.
        if (const QString said = cues.message.trimmed(); !said.isEmpty() && rest.contains(said)) {
            rest.replace(said, QString());
            cut = true;
        }
    }
    // The engine joins its sentences with one space: the ones taken out leave runs of them.
    return cut ? rest.simplified() : rest;
}
