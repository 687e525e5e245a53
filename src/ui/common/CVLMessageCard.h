// The C++ side of the message card (CVLMessageCard.qml): its style and action types, and the
// plain values a screen hands to the QML card. The card itself only draws them; what an action
// does is the screen's.
#pragma once

#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace cvl::ui {

class CVLMessageCard
{
    Q_GADGET

public:
    enum class Style { hold, question, confirmation, error, info, success };
    Q_ENUM(Style)

    struct Action
    {
        enum class Role { primary, secondary, destructive, cancel };

        QUuid id = QUuid::createUuid();
        QString title;
        Role role = Role::secondary;
        /// Runs on the main thread when the action's button is pressed.
        std::function<void()> handler;
    };

    Style style = Style::info;
    QString title;
    QString message;
    std::optional<QString> reassurance;
    std::optional<QString> statusLabel;
    QStringList bullets;
    std::optional<QString> bulletsTitle;
    std::optional<QString> overflowNote;
    QList<Action> actions;
    std::optional<QString> iconOverride;

    /// The style's name as the QML card takes it ("hold", "question", ...).
    [[nodiscard]] static QString styleName(Style style);
    [[nodiscard]] static std::optional<Style> styleFromName(const QString& name);
    [[nodiscard]] static QString roleName(Action::Role role);

    /// The card's values as properties of the QML card (absent optionals as empty texts; each
    /// action as `{ id, title, role }`).
    [[nodiscard]] QVariantMap toQmlProperties() const;

    /// Runs the handler of the action whose id (as the QML card reports it) is `id`; whether one
    /// ran.
    bool trigger(const QString& id) const;
};

} // namespace cvl::ui
