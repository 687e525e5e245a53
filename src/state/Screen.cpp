/*
 * Builds the values that tell the root view what to show. The three factories with payloads fill
 * only the fields their kind carries and leave the others at their defaults, so equality, which
 * compares every field, works across kinds; the remaining kinds go through plain.
 */
#include "state/Screen.h"

#include <QMetaEnum>

Screen Screen::generate(QString serviceTypeID, QString planID, QString planTitle, QString planDates, QDateTime planDate)
{
    Screen screen;
    screen.m_kind = Kind::generate;
    screen.m_serviceTypeID = std::move(serviceTypeID);
    screen.m_planID = std::move(planID);
    screen.m_planTitle = std::move(planTitle);
    screen.m_planDates = std::move(planDates);
    screen.m_planDate = std::move(planDate);
    return screen;
}

Screen Screen::ctSetupQuestions(QString templateID, QString planTitle, std::vector<CTSetupQuestion> questions,
    std::vector<CTSongStructureQuestion> songStructureQuestions)
{
    Screen screen;
    screen.m_kind = Kind::ctSetupQuestions;
    screen.m_templateID = std::move(templateID);
    screen.m_planTitle = std::move(planTitle);
    screen.m_questions = std::move(questions);
    screen.m_songStructureQuestions = std::move(songStructureQuestions);
    return screen;
}

Screen Screen::progress(QString planTitle)
{
    Screen screen;
    screen.m_kind = Kind::progress;
    screen.m_planTitle = std::move(planTitle);
    return screen;
}

Screen Screen::plain(Kind kind)
{
    // Checked only where Qt's asserts are compiled in; elsewhere a payload kind would pass and
    // give a screen with empty fields.
    Q_ASSERT(kind != Kind::generate && kind != Kind::ctSetupQuestions && kind != Kind::progress);
    Screen screen;
    screen.m_kind = kind;
    return screen;
}

QString Screen::name(Kind kind)
{
    // For a value outside the enum valueToKey gives a null pointer, which becomes a null string.
    return QString::fromLatin1(QMetaEnum::fromType<Kind>().valueToKey(static_cast<int>(kind)));
}
