#include "ui/setbuilder/SetBuilderHeaderCard.h"

#include "services/L10n.h"

using namespace Qt::StringLiterals;

SetBuilderHeaderCard::SetBuilderHeaderCard(SetBuilderSessionAccess& session, QObject* parent)
    : QObject(parent)
    , m_session(session)
{
}

void SetBuilderHeaderCard::setSetName(const QString& name)
{
    if (name == m_session.session().name) {
        return;
    }
    SetBuilderSession copy = m_session.session();
    copy.name = name;
    m_session.storeSession(std::move(copy));
}

QString SetBuilderHeaderCard::dateText() const
{
    return m_session.session().date.value_or(QString());
}

QString SetBuilderHeaderCard::liveVersionText() const
{
    const std::optional<QString>& version = m_session.session().abletonVersion;
    return version ? L10n::format(u"set_builder.header.live_version"_s, *version) : QString();
}

QString SetBuilderHeaderCard::songCountText() const
{
    return L10n::plural(u"set_builder.top_bar.song_count"_s, qint64(m_session.session().songs.size()));
}
