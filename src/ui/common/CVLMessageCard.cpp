/*
 * Turns a message card's values into plain QML properties and leads a pressed button back to its
 * handler. Handlers stay in C++: QML gets only each action's id, title and role, and hands the id
 * back to trigger. Style names come from the enum's own keys, so renaming a Style value changes
 * what QML receives.
 */
#include "ui/common/CVLMessageCard.h"

#include <QMetaEnum>

using namespace Qt::Literals::StringLiterals;

namespace cvl::ui {

QString CVLMessageCard::styleName(Style style)
{
    return QString::fromLatin1(QMetaEnum::fromType<Style>().valueToKey(static_cast<int>(style)));
}

std::optional<CVLMessageCard::Style> CVLMessageCard::styleFromName(const QString& name)
{
    bool ok = false;
    // An unknown name yields -1, so the flag, not the number, decides whether the name was found.
    const int value = QMetaEnum::fromType<Style>().keyToValue(name.toLatin1().constData(), &ok);
    if (!ok) {
        return std::nullopt;
    }
    return static_cast<Style>(value);
}

QString CVLMessageCard::roleName(Action::Role role)
{
    switch (role) {
    case Action::Role::primary:
        return u"primary"_s;
    case Action::Role::secondary:
        return u"secondary"_s;
    case Action::Role::destructive:
        return u"destructive"_s;
    case Action::Role::cancel:
        return u"cancel"_s;
    }
    // Reached only by a value outside the enum; a new role needs its own case above.
    return u"secondary"_s;
}

QVariantMap CVLMessageCard::toQmlProperties() const
{
    QVariantList qmlActions;
    for (const Action& action : actions) {
        qmlActions.append(QVariantMap {
            {u"id"_s, action.id.toString(QUuid::WithoutBraces).toUpper()},
            {u"title"_s, action.title},
            {u"role"_s, roleName(action.role)},
        });
    }
    return {
        {u"style"_s, styleName(style)},
        {u"title"_s, title},
        {u"message"_s, message},
        {u"reassurance"_s, reassurance.value_or(QString())},
        {u"statusLabel"_s, statusLabel.value_or(QString())},
        {u"bullets"_s, bullets},
        {u"bulletsTitle"_s, bulletsTitle.value_or(QString())},
        {u"overflowNote"_s, overflowNote.value_or(QString())},
        {u"actions"_s, qmlActions},
        {u"iconOverride"_s, iconOverride.value_or(QString())},
    };
}

bool CVLMessageCard::trigger(const QString& id) const
{
    for (const Action& action : actions) {
        // The id went out in upper case and toString gives lower case, so case must not count.
        if (action.id.toString(QUuid::WithoutBraces).compare(id, Qt::CaseInsensitive) == 0) {
            // Calling an empty std::function would throw; an action without a handler still counts
            // as found.
            if (action.handler) {
                action.handler();
            }
            return true;
        }
    }
    return false;
}

} // namespace cvl::ui
