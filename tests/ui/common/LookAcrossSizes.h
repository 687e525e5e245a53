// The look tests' sweep: a fixture document in each of its named states, at several window sizes,
// in English and in Spanish, judged by its warnings, by the layout check (no control leaves its
// card or covers a text of it) and by the keyboard's path (Tab follows reading order).
#pragma once

#include "UiTestSupport.h"
#include "services/LocalizationManager.h"
#include "support/settings/UserDefaults.h"
#include "testing/ui/LayoutCheck.h"
#include "testing/ui/QmlHarness.h"

#include <QFontMetricsF>
#include <QQmlListReference>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSize>
#include <QStringList>
#include <QTextLayout>
#include <QTextOption>
#include <QUrl>

#include <functional>
#include <memory>

namespace cvl::test::ui {

// Makes the bundled tables' `language` ("en", "es") the shared language while it lives.
class InterfaceLanguage {
public:
    explicit InterfaceLanguage(const QString& language)
    {
        m_defaults.setString(LocalizationManager::languageDefaultsKey(), language);
        m_manager = std::make_unique<LocalizationManager>(
            m_defaults, [] { return QStringList(); }, LocalizationManager::bundledTables());
        LocalizationManager::setShared(m_manager.get());
    }
    ~InterfaceLanguage() { LocalizationManager::setShared(nullptr); }
    InterfaceLanguage(const InterfaceLanguage&) = delete;
    InterfaceLanguage& operator=(const InterfaceLanguage&) = delete;

private:
    cvl::UserDefaults m_defaults { QString() };
    std::unique_ptr<LocalizationManager> m_manager;
};

// The names of the states the document's root declares, after "" (its base state).
inline QStringList namedStates(QObject* root)
{
    QStringList names { QString() };
    const QQmlListReference states(root, "states");
    for (qsizetype i = 0; states.isValid() && i < states.count(); ++i) {
        names.append(states.at(i)->property("name").toString());
    }
    return names;
}

// Shows `document` in each named state, at each size and in each language, and hands each shown
// state to `look` with where it is ("Doc.qml es 480x600 [state]"); returns what `look` found, and
// a line for each showing that did not load.
inline QStringList acrossShownStates(const QUrl& document, const QList<QSize>& sizes, const QStringList& languages,
    const std::function<QStringList(cvl::ui::testing::QmlHarness&)>& look)
{
    QStringList found;
    for (const QString& language : languages) {
        const InterfaceLanguage shown(language);
        for (const QSize size : sizes) {
            const QString where = QStringLiteral("%1 %2 %3x%4")
                                      .arg(document.fileName(), language)
                                      .arg(size.width())
                                      .arg(size.height());
            cvl::ui::testing::QmlHarness harness;
            if (!harness.load(document, {}, size)) {
                found.append(where + QStringLiteral(": ") + harness.warnings().join(u'\n'));
                continue;
            }
            for (const QString& state : namedStates(harness.rootObject())) {
                harness.rootObject()->setProperty("state", state);
                harness.settle();
                // A frame drawn lays out what the state change left for the next polish (a popup
                // opened by it), as the window would before anyone sees it.
                (void)harness.grab();
                harness.settle();
                const QString at = where + (state.isEmpty() ? QString() : QStringLiteral(" [%1]").arg(state));
                for (const QString& line : look(harness)) {
                    found.append(at + QStringLiteral(": ") + line);
                }
            }
        }
    }
    return found;
}

// Every problem of `document` in each named state, at each size and in each language, each line
// naming where it was found. Empty when all is well.
inline QStringList lookProblemsAcross(const QUrl& document, const QList<QSize>& sizes,
    const QStringList& languages = { QStringLiteral("en"), QStringLiteral("es") })
{
    return acrossShownStates(document, sizes, languages, [](cvl::ui::testing::QmlHarness& harness) {
        QQuickItem* content = harness.window()->contentItem();
        QStringList problems
            = cvl::ui::testing::layoutProblems(content) + cvl::ui::testing::tabOrderProblems(content);
        problems += harness.warnings();
        harness.clearWarnings();
        return problems;
    });
}

// The shown texts named `name` that are cut short (elided, or past their last allowed line) in any
// named state of `documents`, at each size and in both languages, each line naming where; `matters`
// leaves out the texts that may be cut (all count without it). Empty when none is.
inline QStringList cutTextsAcross(const QList<QUrl>& documents, const QString& name, const QList<QSize>& sizes,
    const std::function<bool(QQuickItem*)>& matters = {})
{
    QStringList cut;
    for (const QUrl& document : documents) {
        cut += acrossShownStates(document, sizes, { QStringLiteral("en"), QStringLiteral("es") },
            [&](cvl::ui::testing::QmlHarness& harness) {
                QStringList texts;
                for (QQuickItem* text : findItems(harness.window()->contentItem(), name)) {
                    if (text->isVisible() && text->property("truncated").toBool() && (!matters || matters(text))) {
                        texts.append(QStringLiteral("\"%1\" is cut").arg(text->property("text").toString()));
                    }
                }
                return texts;
            });
    }
    return cut;
}

// Where `text` (a shown Text item) breaks its lines between two letters or digits, laid out as the
// item lays it out (its font, width and wrap mode): the word cut there, or empty when none is.
inline QStringList wordsCutByLines(QQuickItem* text)
{
    const QString shown = text->property("text").toString();
    const int wrap = text->property("wrapMode").toInt();
    if (shown.isEmpty() || wrap == 0 || text->width() <= 0) {
        return {};
    }
    QTextOption option;
    option.setWrapMode(static_cast<QTextOption::WrapMode>(wrap));
    QTextLayout layout(shown, text->property("font").value<QFont>());
    layout.setTextOption(option);
    layout.beginLayout();
    QList<int> breaks;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(text->width());
        breaks.append(line.textStart() + line.textLength());
    }
    layout.endLayout();
    QStringList cut;
    const int lastShown = text->property("maximumLineCount").toInt();
    for (qsizetype index = 0; index + 1 < breaks.size() && index + 1 < lastShown; ++index) {
        const int at = breaks[index];
        if (at > 0 && at < shown.size() && shown[at - 1].isLetterOrNumber() && shown[at].isLetterOrNumber()) {
            qsizetype start = at - 1;
            while (start > 0 && shown[start - 1].isLetterOrNumber()) {
                --start;
            }
            qsizetype end = at;
            while (end < shown.size() && shown[end].isLetterOrNumber()) {
                ++end;
            }
            cut.append(shown.mid(start, end - start));
        }
    }
    return cut;
}

// The names of `text` (a shown Text or TextEdit) whose letters it lays out on two lines: a name is
// a run without a space or a folder separator, so a path may wrap after a "/" but "Click.wav" never
// reads "Clic" / "k.wav". A TextEdit answers where each letter is; a Text is laid out as it lays
// itself out (its font, width and wrap mode).
inline QStringList namesBrokenByLines(QQuickItem* text)
{
    const QString shown = text->property("text").toString();
    if (shown.isEmpty() || text->width() <= 0) {
        return {};
    }
    std::function<qreal(qsizetype)> lineOf;
    QTextLayout layout(shown, text->property("font").value<QFont>());
    if (text->metaObject()->indexOfMethod("positionToRectangle(int)") >= 0) {
        lineOf = [text](qsizetype index) {
            QRectF rect;
            QMetaObject::invokeMethod(text, "positionToRectangle", Q_RETURN_ARG(QRectF, rect), Q_ARG(int, int(index)));
            return rect.y();
        };
    } else {
        QTextOption option;
        option.setWrapMode(static_cast<QTextOption::WrapMode>(text->property("wrapMode").toInt()));
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(text->width());
        }
        layout.endLayout();
        lineOf = [&layout](qsizetype index) { return qreal(layout.lineForTextPosition(int(index)).lineNumber()); };
    }
    QStringList broken;
    static const QRegularExpression name(QStringLiteral("[^/\\s]+"));
    for (auto match = name.globalMatch(shown); match.hasNext();) {
        const QRegularExpressionMatch word = match.next();
        if (lineOf(word.capturedStart()) != lineOf(word.capturedEnd() - 1)) {
            broken.append(word.captured());
        }
    }
    return broken;
}

// The shown texts named `name` whose names (`namesBrokenByLines`) break across two lines in any
// named state of `documents`, at each size and in both languages, each line naming where. Empty
// when none does.
inline QStringList namesBrokenAcross(const QList<QUrl>& documents, const QString& name, const QList<QSize>& sizes)
{
    QStringList broken;
    for (const QUrl& document : documents) {
        broken += acrossShownStates(document, sizes, { QStringLiteral("en"), QStringLiteral("es") },
            [&](cvl::ui::testing::QmlHarness& harness) {
                QStringList texts;
                for (QQuickItem* text : findItems(harness.window()->contentItem(), name)) {
                    if (!text->isVisible()) {
                        continue;
                    }
                    for (const QString& word : namesBrokenByLines(text)) {
                        texts.append(QStringLiteral("\"%1\" is broken at %2 px").arg(word).arg(text->width()));
                    }
                }
                return texts;
            });
    }
    return broken;
}

// The shown texts named `name` that break a word across two lines (their width is narrower than
// one of their words, or they wrap anywhere) in any named state of `documents`, at each size and in
// both languages, each line naming where. A text that does not wrap is left to `cutTextsAcross`.
// Empty when none does.
inline QStringList wordsBrokenAcross(const QList<QUrl>& documents, const QString& name, const QList<QSize>& sizes)
{
    QStringList broken;
    for (const QUrl& document : documents) {
        broken += acrossShownStates(document, sizes, { QStringLiteral("en"), QStringLiteral("es") },
            [&](cvl::ui::testing::QmlHarness& harness) {
                QStringList texts;
                for (QQuickItem* text : findItems(harness.window()->contentItem(), name)) {
                    if (!text->isVisible() || text->property("lineCount").toInt() < 2) {
                        continue;
                    }
                    QStringList words = wordsCutByLines(text);
                    const QFontMetricsF metrics(text->property("font").value<QFont>());
                    for (const QString& word : text->property("text").toString().split(u' ', Qt::SkipEmptyParts)) {
                        // Any part of a pixel too wide breaks the word: the text lays out its
                        // lines with these very advances.
                        if (metrics.horizontalAdvance(word) > text->width() + 0.01 && !words.contains(word)) {
                            words.append(word);
                        }
                    }
                    for (const QString& word : words) {
                        texts.append(QStringLiteral("\"%1\" breaks \"%2\" in %3 px")
                                         .arg(text->property("text").toString(), word)
                                         .arg(text->width()));
                    }
                }
                return texts;
            });
    }
    return broken;
}

} // namespace cvl::test::ui
