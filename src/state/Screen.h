#pragma once

// The screen the root view shows, with what the screen needs to know. Screens with payloads
// (a plan's generation, the custom-template questions, the progress of a build) compare equal
// only when their payloads do too.
//
// From QML (a gadget): `kind` tells the screen apart; the payload properties are
// empty for screens without them.

#include "protocol/templates/CTSetupQuestion.h"
#include "protocol/templates/CTSongStructureQuestion.h"

#include <QDateTime>
#include <QMetaType>
#include <QObject>
#include <QString>

#include <vector>

class Screen {
    Q_GADGET
    Q_PROPERTY(Kind kind READ kind CONSTANT)
    Q_PROPERTY(QString serviceTypeID READ serviceTypeID CONSTANT)
    Q_PROPERTY(QString planID READ planID CONSTANT)
    Q_PROPERTY(QString planTitle READ planTitle CONSTANT)
    Q_PROPERTY(QString planDates READ planDates CONSTANT)
    Q_PROPERTY(QDateTime planDate READ planDate CONSTANT)
    Q_PROPERTY(QString templateID READ templateID CONSTANT)
    Q_PROPERTY(int questionCount READ questionCount CONSTANT)
    Q_PROPERTY(int songStructureQuestionCount READ songStructureQuestionCount CONSTANT)

public:
    // In the order the screens are declared; the names are the screens' own.
    enum class Kind {
        generate,
        ctSetupQuestions,
        progress,
        connect,
        pcoSetup,
        setupWorkspace,
        modePicker,
        service,
        playbackReadiness,
        manualSetBuilder,
        customTemplateEntry,
        customTemplateConfirm,
    };
    Q_ENUM(Kind)

    // The sign-in screen.
    Screen() = default;

    // `planDates` is the plan's date as worded when the plan was opened (or the plan's own text of
    // its dates); `planDate`, when Planning Center gave one, lets the screen word it again in the
    // language in effect.
    static Screen generate(
        QString serviceTypeID, QString planID, QString planTitle, QString planDates, QDateTime planDate = {});
    static Screen ctSetupQuestions(QString templateID, QString planTitle, std::vector<CTSetupQuestion> questions,
        std::vector<CTSongStructureQuestion> songStructureQuestions);
    static Screen progress(QString planTitle);
    // A screen without payload; `kind` must be one of those.
    static Screen plain(Kind kind);

    static Screen connect() { return plain(Kind::connect); }
    static Screen pcoSetup() { return plain(Kind::pcoSetup); }
    static Screen setupWorkspace() { return plain(Kind::setupWorkspace); }
    static Screen modePicker() { return plain(Kind::modePicker); }
    static Screen service() { return plain(Kind::service); }
    static Screen playbackReadiness() { return plain(Kind::playbackReadiness); }
    static Screen manualSetBuilder() { return plain(Kind::manualSetBuilder); }
    static Screen customTemplateEntry() { return plain(Kind::customTemplateEntry); }
    static Screen customTemplateConfirm() { return plain(Kind::customTemplateConfirm); }

    [[nodiscard]] Kind kind() const { return m_kind; }
    [[nodiscard]] const QString& serviceTypeID() const { return m_serviceTypeID; }
    [[nodiscard]] const QString& planID() const { return m_planID; }
    // The plan title of the generate, questions and progress screens.
    [[nodiscard]] const QString& planTitle() const { return m_planTitle; }
    [[nodiscard]] const QString& planDates() const { return m_planDates; }
    // Invalid when the plan had no readable date.
    [[nodiscard]] const QDateTime& planDate() const { return m_planDate; }
    [[nodiscard]] const QString& templateID() const { return m_templateID; }
    [[nodiscard]] const std::vector<CTSetupQuestion>& questions() const { return m_questions; }
    [[nodiscard]] int questionCount() const { return static_cast<int>(m_questions.size()); }
    [[nodiscard]] const std::vector<CTSongStructureQuestion>& songStructureQuestions() const
    {
        return m_songStructureQuestions;
    }
    [[nodiscard]] int songStructureQuestionCount() const { return static_cast<int>(m_songStructureQuestions.size()); }

    // Case and every payload value.
    bool operator==(const Screen&) const = default;

    // The case name ("generate", "modePicker", ...), for logs.
    [[nodiscard]] static QString name(Kind kind);

private:
    Kind m_kind = Kind::connect;
    QString m_serviceTypeID;
    QString m_planID;
    QString m_planTitle;
    QString m_planDates;
    QDateTime m_planDate;
    QString m_templateID;
    std::vector<CTSetupQuestion> m_questions;
    std::vector<CTSongStructureQuestion> m_songStructureQuestions;
};

Q_DECLARE_METATYPE(Screen)
