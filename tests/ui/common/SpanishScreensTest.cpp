// Every screen shown in Spanish shows Spanish. Each named state of every screen fixture
// (tests/fixtures/ui/<area>/*.qml) is drawn with the Spanish tables, and every text a user can see
// in it (labels, buttons, fields' hints, open sheets and dialogs) is judged English when it is an
// English table text that Spanish words differently, when it fits an English text with
// placeholders, or when it holds a common English word. Left out of the judgement: what the
// fixtures themselves hand in (song titles, paths, the engine's texts: the app shows those as they
// come) and the few names listed below.

#include "LookAcrossSizes.h"
#include "common/TestSupport.h"

#include "media/StemRoles.h"

#include "services/LocalizationManager.h"
#include "testing/ui/QmlHarness.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickItem>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// Names and words that are the same in every language: the product, its makers' names, the
// services and programs it works with, units, and the song titles the setup wizard's folder-name
// examples use (songs keep the titles their authors gave them).
const QStringList kProperNames = {
    u"Corvalune"_s,
    u"Planning Center"_s,
    u"Ableton Live"_s,
    u"Ableton"_s,
    u"AbleSet"_s,
    u"Whisper"_s,
    u"Google"_s,
    u"Python"_s,
    u"King of Kings"_s,
    u"Firm Foundation"_s,
};

// Texts the walk reaches that belong to another change in flight: the pickers' own texts are
// reworded with the file chooser (remove each once main has them).
const QStringList kPendingElsewhere = {};

// Common English words that Spanish does not use; a Spanish text holding one has English left in
// it. Words Spanish borrows ("stems", "set", "audio", "click") are not listed.
const QSet<QString> kEnglishWords = [] {
    const QStringList words = QStringLiteral(
        "the and of to with without your you this that these those is are was were be been will would can could "
        "should not only one two all any for from at by or it its have had yes off on in into out up down "
        "here there when where which what who how why than then more less some each every other another "
        "section sections choose change changed folder folders drive drives file files untitled default template "
        "templates markers marker guide analysis standard skip creation song songs title key ready checking pass "
        "warning warnings fail failed failure errors reported issues issue returned recommendations recommendation "
        "create session prepare play pause stop fade dispose refresh status blocking scanned missing last latest "
        "unknown checked yet run running time continue search access settings back next cancel done save open show "
        "build building built project projects loading found selected none check apply suggested gain inputs "
        "transport preview manifest stereo placeholder sweep headroom probe optional inferred blank mode import "
        "existing advanced diagnostics privacy locators service services please select selected try again "
        "something went wrong unable couldn't can't don't won't isn't doesn't step steps name names new add remove "
        "delete edit clear close loading library libraries output input match matches matched review needs need "
        "using use used after before while about also just still already")
                                    .split(u' ', Qt::SkipEmptyParts);
    return QSet<QString>(words.begin(), words.end());
}();

QString stripMarkup(QString text)
{
    static const QRegularExpression tags(u"<[^>]*>"_s);
    return text.remove(tags);
}

// The string literals of a fixture document and the strings of its data files: what the fixture
// hands in stands for the user's data and the engine's texts.
void collectQmlLiterals(const QString& path, QSet<QString>& out)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return;
    }
    const QString source = QString::fromUtf8(file.readAll());
    static const QRegularExpression literal(uR"re("((?:[^"\\\n]|\\.)*)")re"_s);
    for (auto it = literal.globalMatch(source); it.hasNext();) {
        QString text = it.next().captured(1);
        text.replace(u"\\\""_s, u"\""_s).replace(u"\\n"_s, u"\n"_s).replace(u"\\\\"_s, u"\\"_s);
        out.insert(text);
    }
}

void collectJsonStrings(const QJsonValue& value, QSet<QString>& out)
{
    if (value.isString()) {
        out.insert(value.toString());
    } else if (value.isArray()) {
        for (const QJsonValue& element : value.toArray()) {
            collectJsonStrings(element, out);
        }
    } else if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            collectJsonStrings(it.value(), out);
        }
    }
}

QSet<QString> fixtureData(const QString& folder)
{
    QSet<QString> data;
    QDirIterator it(folder, { u"*.qml"_s, u"*.json"_s }, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.endsWith(u".qml"_s)) {
            collectQmlLiterals(path, data);
            continue;
        }
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) {
            collectJsonStrings(QJsonDocument::fromJson(file.readAll()).object(), data);
        }
    }
    return data;
}

// What the English and Spanish tables say about a text.
class EnglishDetector {
public:
    EnglishDetector()
    {
        const LocalizationManager::Tables& tables = LocalizationManager::bundledTables();
        const auto& english = tables.value(u"en"_s);
        const auto& spanish = tables.value(u"es"_s);
        QSet<QString> spanishTexts;
        for (const QString& text : spanish) {
            spanishTexts.insert(text);
            spanishTexts.insert(text.toUpper());
        }
        static const QRegularExpression placeholder(uR"(%(\d+\$)?(@|l{0,2}[diu]|\.?\d*f))"_s);
        for (auto it = english.begin(); it != english.end(); ++it) {
            // Spanish borrows some words ("Stems", "Error"): a text some Spanish entry has too
            // says nothing.
            if (spanish.value(it.key()) == it.value() || spanishTexts.contains(it.value())) {
                continue;
            }
            if (!it.value().contains(placeholder)) {
                m_texts.insert(it.value());
                if (!spanishTexts.contains(it.value().toUpper())) {
                    m_texts.insert(it.value().toUpper());
                }
                continue;
            }
            // "%d sections" fits "3 sections": each placeholder stands for anything.
            QString pattern;
            qsizetype at = 0;
            for (auto match = placeholder.globalMatch(it.value()); match.hasNext();) {
                const auto found = match.next();
                pattern += QRegularExpression::escape(it.value().mid(at, found.capturedStart() - at)) + u".+"_s;
                at = found.capturedEnd();
            }
            pattern += QRegularExpression::escape(it.value().mid(at));
            // A placeholder beside a word or two says nothing about the language ("Build %@").
            QString words = it.value();
            words.remove(placeholder);
            if (words.trimmed().size() >= 12) {
                m_formats.append(QRegularExpression(u"^"_s + pattern + u"$"_s,
                    QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption));
            }
        }
    }

    // Why `text` reads as English, or nothing when it does not.
    [[nodiscard]] QString verdict(const QString& text, const QSet<QString>& data) const
    {
        QSet<QString> handedLower;
        for (const QString& piece : data) {
            handedLower.insert(piece.toLower());
        }
        const bool handedIn = handedLower.contains(text.toLower());
        if (m_texts.contains(text) && !handedIn) {
            return u"an English table text"_s;
        }
        if (handedIn) {
            return {};
        }
        for (const QRegularExpression& format : m_formats) {
            if (format.match(text).hasMatch()) {
                return u"fits the English text \""_s + format.pattern() + u'"';
            }
        }
        QString rest = text;
        // Longest first, so a title is taken out before a word of it.
        QStringList handed(data.begin(), data.end());
        handed += kProperNames;
        std::sort(handed.begin(), handed.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
        // A handed-in path with spaces in it goes out whole before the paths are looked for, which
        // would cut it at its first space.
        for (const QString& piece : handed) {
            if (piece.contains(u'/') && piece.contains(u' ')) {
                rest.replace(piece, u" "_s, Qt::CaseInsensitive);
            }
        }
        // Paths, e-mail addresses and file names are the user's.
        static const QRegularExpression path(uR"(\S*/\S*|\S+@\S+|\S+\.(als|json|wav|aiff?|mp3)\b)"_s);
        rest.remove(path);
        for (const QString& piece : handed) {
            if (piece.size() >= 3) {
                rest.replace(piece, u" "_s, Qt::CaseInsensitive);
            }
        }
        static const QRegularExpression word(u"[\\p{L}']+"_s);
        for (auto it = word.globalMatch(rest); it.hasNext();) {
            const QString found = it.next().captured(0).toLower();
            if (kEnglishWords.contains(found)) {
                return u"holds the English word \""_s + found + u'"';
            }
        }
        return {};
    }

private:
    QSet<QString> m_texts;
    QList<QRegularExpression> m_formats;
};

bool inherits(const QObject* object, const char* className)
{
    for (const QMetaObject* meta = object->metaObject(); meta != nullptr; meta = meta->superClass()) {
        if (qstrcmp(meta->className(), className) == 0) {
            return true;
        }
    }
    return false;
}

// Every text a user can see below `item`: texts, fields' contents and hints.
void visibleTexts(QQuickItem* item, QStringList& out)
{
    if (item == nullptr || !item->isVisible() || item->opacity() <= 0.0) {
        return;
    }
    // Log lines are shown as the engine and the system wrote them.
    if (item->objectName() == u"logRow"_s) {
        return;
    }
    if (inherits(item, "QQuickText") || inherits(item, "QQuickTextInput") || inherits(item, "QQuickTextEdit")) {
        out.append(stripMarkup(item->property("text").toString()));
    }
    if (inherits(item, "QQuickTextInput") || inherits(item, "QQuickTextEdit")) {
        out.append(item->property("placeholderText").toString());
    }
    for (QQuickItem* child : item->childItems()) {
        visibleTexts(child, out);
    }
}

// The sample data of the screens' previews (src/testing/previews/*Preview.cpp): plans, songs, a
// user's name, the engine's texts they stand in for.
void collectPreviewLiterals(QSet<QString>& out)
{
    const QDir sources(QDir::cleanPath(cvl::test::fixturePath(u"ui"_s) + u"/../../../src/testing/previews"_s));
    QDirIterator it(sources.path(), { u"*Preview.cpp"_s }, QDir::Files, QDirIterator::Subdirectories);
    static const QRegularExpression literal(uR"re(u"((?:[^"\\\n]|\\.)*)"_s)re"_s);
    while (it.hasNext()) {
        QFile file(it.next());
        if (!file.open(QIODevice::ReadOnly)) {
            continue;
        }
        const QString source = QString::fromUtf8(file.readAll());
        for (auto match = literal.globalMatch(source); match.hasNext();) {
            out.insert(match.next().captured(1));
        }
    }
}

TEST(SpanishScreens, EveryNamedStateOfEveryScreenShowsNoEnglish)
{
    const QDir fixtures(cvl::test::fixturePath(u"ui"_s));
    const EnglishDetector detector;
    const cvl::test::ui::InterfaceLanguage spanish(u"es"_s);
    QStringList problems;
    int documents = 0;
    int texts = 0;
    for (const QString& area : fixtures.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        // The gallery and the swatch show the shared controls with sample words, not screens.
        if (area == u"gallery"_s || area == u"render"_s) {
            continue;
        }
        const QDir folder(fixtures.filePath(area));
        QSet<QString> data = fixtureData(folder.path());
        collectPreviewLiterals(data);
        // The names the build gives the tracks it adds ("Guide", "Lead Vocal"): a screen that says
        // which tracks a build will add shows them as they will read in the set.
        for (const cvl::media::StemRole role : cvl::media::stemRolesInTrackOrder()) {
            data.insert(cvl::media::stemRoleTrackName(role));
        }
        // A folder's own name ("Stems" of /home/ana/Music/Stems) is shown alone too.
        for (const QString& text : QSet<QString>(data)) {
            if (text.contains(u'/')) {
                for (const QString& component : text.split(u'/', Qt::SkipEmptyParts)) {
                    data.insert(component);
                }
            }
        }
        for (const QString& document : folder.entryList({ u"*.qml"_s }, QDir::Files, QDir::Name)) {
            ++documents;
            cvl::ui::testing::QmlHarness harness;
            if (!harness.load(QUrl::fromLocalFile(folder.filePath(document)), {}, QSize(520, 700))) {
                problems.append(area + u'/' + document + u": "_s + harness.warnings().join(u'\n'));
                continue;
            }
            for (const QString& state : cvl::test::ui::namedStates(harness.rootObject())) {
                harness.rootObject()->setProperty("state", state);
                harness.settle();
                QStringList shown;
                visibleTexts(harness.window()->contentItem(), shown);
                for (const QString& text : shown) {
                    const QString trimmed = text.trimmed();
                    if (trimmed.isEmpty() || kPendingElsewhere.contains(trimmed)) {
                        continue;
                    }
                    ++texts;
                    const QString why = detector.verdict(trimmed, data);
                    if (!why.isEmpty()) {
                        problems.append(u"%1/%2%3: \"%4\" %5"_s.arg(area, document,
                            state.isEmpty() ? QString() : u" ["_s + state + u']', trimmed, why));
                    }
                }
            }
        }
    }
    problems.removeDuplicates();
    EXPECT_GE(documents, 60);
    EXPECT_GE(texts, 2000);
    EXPECT_TRUE(problems.isEmpty()) << problems.size() << " English texts:\n"
                                    << problems.join(u'\n').toStdString();
}

// The detector itself: it must see English where it is, and leave Spanish, names and data alone.
TEST(SpanishScreens, TheDetectorTellsEnglishFromSpanish)
{
    const EnglishDetector detector;
    const QSet<QString> data { u"Way Maker"_s, u"Goodness of God"_s };
    for (const QString& english : { u"Only one generation can run at a time."_s, u"3 sections"_s,
             u"Choose Folder or Drive"_s, u"Untitled Set"_s, u"Markers"_s, u"Not reported"_s }) {
        EXPECT_FALSE(detector.verdict(english, data).isEmpty()) << english.toStdString();
    }
    for (const QString& spanish : { u"Solo se puede crear un proyecto a la vez."_s, u"3 secciones"_s,
             u"Elegir carpeta o unidad"_s, u"Goodness of God · Sol"_s, u"Carpeta: /home/ana/Music/The Stems"_s,
             u"Abrir en Ableton Live"_s, u"Way Maker"_s, u"BPM"_s }) {
        EXPECT_TRUE(detector.verdict(spanish, data).isEmpty()) << spanish.toStdString();
    }
}

} // namespace
