// Renders one QML document in a chosen state to an image, for reviewing the look without a display.
#pragma once

#include <QImage>
#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>

#include <utility>

namespace cvl::ui::testing {

struct QmlRenderRequest
{
    QUrl source;
    /// Size of the picture; empty keeps the document's own size.
    QSize size;
    /// State to put the root in after loading; empty leaves it as loaded.
    QString state;
    /// Root properties as typed on the command line (key, value), set before the root completes.
    QList<std::pair<QString, QString>> properties;

    bool operator==(const QmlRenderRequest&) const = default;
};

struct QmlRenderResult
{
    /// The picture; null when the document could not be shown at all.
    QImage image;
    /// Load errors, QML warnings and bad requests; empty for a clean render.
    QStringList problems;
};

class QmlRenderer
{
public:
    /// The value a typed-in text stands for: JSON numbers, booleans, arrays and objects become
    /// those values (QML converts them to the property's type); anything else stays text.
    [[nodiscard]] static QVariant valueFromText(const QString& text);

    /// The names of the states the document's root declares, in order (none for a root without
    /// states); the load's problems go to `problems` when given.
    [[nodiscard]] static QStringList stateNames(const QUrl& source, QStringList* problems = nullptr);

    /// Loads, applies, settles animations and grabs the window, with the software renderer.
    [[nodiscard]] static QmlRenderResult render(const QmlRenderRequest& request);
};

} // namespace cvl::ui::testing
