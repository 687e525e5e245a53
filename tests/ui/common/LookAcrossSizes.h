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
#include <QSize>
#include <QStringList>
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

// The shown texts named `name` that break a word across two lines (their width is narrower than
// one of their words) in any named state of `documents`, at each size and in both languages, each
// line naming where. A text that does not wrap is left to `cutTextsAcross`. Empty when none does.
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
                    const QFontMetricsF metrics(text->property("font").value<QFont>());
                    for (const QString& word : text->property("text").toString().split(u' ', Qt::SkipEmptyParts)) {
                        if (metrics.horizontalAdvance(word) > text->width() + 0.5) {
                            texts.append(QStringLiteral("\"%1\" breaks \"%2\" in %3 px")
                                             .arg(text->property("text").toString(), word)
                                             .arg(text->width()));
                        }
                    }
                }
                return texts;
            });
    }
    return broken;
}

} // namespace cvl::test::ui
