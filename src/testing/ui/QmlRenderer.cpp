/*
 * Loads a QML document in a QmlHarness, may switch its root to a named state, and returns the
 * window's picture along with the warnings met on the way. Rendering and listing states each make
 * a harness of their own that ends with the call, so the two must not overlap: only one harness
 * may exist at a time. Typed property texts are turned into values before the load, because
 * required properties must be there when the root completes.
 */
#include "testing/ui/QmlRenderer.h"

#include "testing/ui/QmlHarness.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QQmlListReference>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>

namespace cvl::ui::testing {

QVariant QmlRenderer::valueFromText(const QString& text)
{
    // Wrapped in an array so that bare numbers and booleans parse as JSON too.
    QJsonParseError error {};
    const QJsonDocument document =
        QJsonDocument::fromJson(QStringLiteral("[%1]").arg(text).toUtf8(), &error);
    // The size check keeps text such as 1,2 as text: inside the brackets it is valid JSON, but it
    // gives two values. Empty text gives none and stays text too.
    if (error.error != QJsonParseError::NoError || document.array().size() != 1) {
        return text;
    }
    const QJsonValue value = document.array().first();
    // The text is returned as typed, so a quoted "5" keeps its quotes and null stays a word.
    if (value.isNull() || value.isString()) {
        return text;
    }
    return value.toVariant();
}

namespace {

QStringList stateNamesOf(QObject* root)
{
    QStringList names;
    const QQmlListReference states(root, "states");
    for (qsizetype index = 0; index < states.count(); ++index) {
        names.append(states.at(index)->property("name").toString());
    }
    return names;
}

bool hasState(QObject* root, const QString& name)
{
    return stateNamesOf(root).contains(name);
}

} // namespace

QStringList QmlRenderer::stateNames(const QUrl& source, QStringList* problems)
{
    if (QQuickWindow::sceneGraphBackend() != QLatin1String("software")) {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    }
    QmlHarness harness;
    harness.load(source);
    QStringList names;
    if (QObject* root = harness.rootObject(); root != nullptr && QQmlProperty(root, QStringLiteral("state")).isValid()) {
        names = stateNamesOf(root);
    }
    if (problems != nullptr) {
        *problems = harness.warnings();
    }
    return names;
}

QmlRenderResult QmlRenderer::render(const QmlRenderRequest& request)
{
    QmlRenderResult result;
    // Same pixels on every machine: no GPU, no driver differences.
    if (QQuickWindow::sceneGraphBackend() != QLatin1String("software")) {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    }
    QmlHarness harness;

    QVariantMap initialProperties;
    for (const auto& [key, text] : request.properties) {
        initialProperties.insert(key, valueFromText(text));
    }
    // The result is not needed: a document that loads with warnings is still drawn, and only a
    // missing root ends the render.
    harness.load(request.source, initialProperties, request.size);
    QObject* root = harness.rootObject();
    if (root == nullptr) {
        result.problems = harness.warnings();
        return result;
    }

    QStringList requestProblems;
    if (!request.state.isEmpty()) {
        QQmlProperty state(root, QStringLiteral("state"));
        if (!state.isValid()) {
            requestProblems.append(
                QStringLiteral("The root has no states; cannot apply state \"%1\"").arg(request.state));
        } else if (!hasState(root, request.state)) {
            // Checked beforehand because the state property accepts any string, and a mistyped
            // name would otherwise give a picture of the wrong look.
            requestProblems.append(QStringLiteral("The root has no state \"%1\"").arg(request.state));
        } else {
            state.write(request.state);
            // Runs the state's transitions to their end, so the picture does not catch them at
            // their start.
            harness.settle();
        }
    }

    result.image = harness.grab();
    if (result.image.isNull()) {
        requestProblems.append(QStringLiteral("The root is neither an item nor a window; nothing to render"));
    }
    // Read after the grab, so warnings raised by the state change and by drawing are included.
    result.problems = harness.warnings() + requestProblems;
    return result;
}

} // namespace cvl::ui::testing
