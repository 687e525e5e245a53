#pragma once

// The track-role and song-structure question sheet ("Confirm Track Roles"): the answers a
// generation with a custom template waits for. It keeps the answers in its own state until the
// user continues, then hands them over once per press of Continue; backing out (or choosing a
// terminal option) cancels. It asks no engine, stores nothing and leaves the screen only through
// its presenter's callbacks.

#include "state/Screen.h"
#include "protocol/templates/CTHandlerRole.h"
#include "protocol/templates/CTSetupGateAnswers.h"
#include "protocol/templates/CTSetupQuestion.h"
#include "protocol/templates/CTSongStructureQuestion.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QtQmlIntegration/qqmlintegration.h>

#include <functional>
#include <optional>
#include <vector>

// What the sheet does with its outcome: the presenter's two callbacks.
struct CTSetupQuestionsCallbacks {
    std::function<void(const CTSetupGateAnswers&)> onSubmit;
    std::function<void()> onCancel;
};

class CTSetupQuestionsView : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The screen value `ctSetupQuestions` whose payload the sheet shows.
    Q_PROPERTY(Screen screen READ screen WRITE setScreen NOTIFY questionsChanged)
    Q_PROPERTY(QString templateID READ templateID NOTIFY questionsChanged)
    Q_PROPERTY(QString planTitle READ planTitle NOTIFY questionsChanged)
    Q_PROPERTY(int questionCount READ questionCount NOTIFY questionsChanged)
    Q_PROPERTY(int songStructureQuestionCount READ songStructureQuestionCount NOTIFY questionsChanged)
    Q_PROPERTY(int totalQuestionCount READ totalQuestionCount NOTIFY questionsChanged)
    // Rises at every change of the answers: the look passes it to the card readers.
    Q_PROPERTY(int revision READ revision NOTIFY answersChanged)
    Q_PROPERTY(bool canContinue READ canContinue NOTIFY answersChanged)
    Q_PROPERTY(QString answeredSummary READ answeredSummary NOTIFY answersChanged)

public:
    explicit CTSetupQuestionsView(QObject* parent = nullptr);

    // The callbacks every sheet made from now on takes (the composition root installs them).
    static void setDefaultCallbacks(CTSetupQuestionsCallbacks callbacks);
    void setCallbacks(CTSetupQuestionsCallbacks callbacks);

    [[nodiscard]] const Screen& screen() const { return m_screen; }
    void setScreen(const Screen& screen);
    void setQuestions(QString templateID, QString planTitle, std::vector<CTSetupQuestion> questions,
        std::vector<CTSongStructureQuestion> songStructureQuestions);

    // Previews and fixtures: the questions as the engine writes them (JSON objects). False, and
    // nothing changed, when one does not decode.
    Q_INVOKABLE bool setQuestionsFromJson(const QString& templateID, const QString& planTitle,
        const QVariantList& questions, const QVariantList& songStructureQuestions);

    [[nodiscard]] const QString& templateID() const { return m_templateID; }
    [[nodiscard]] const QString& planTitle() const { return m_planTitle; }
    [[nodiscard]] int questionCount() const { return static_cast<int>(m_questions.size()); }
    [[nodiscard]] int songStructureQuestionCount() const { return static_cast<int>(m_songQuestions.size()); }
    [[nodiscard]] int totalQuestionCount() const { return questionCount() + songStructureQuestionCount(); }
    [[nodiscard]] int revision() const { return m_revision; }

    // Fills questions still without an answer: an allowed best guess other than the branch role,
    // an executable, non-terminal default choice. Runs each time the sheet comes on screen.
    Q_INVOKABLE void seedInitialSelections();

    [[nodiscard]] bool isTrackQuestionAnswered(const CTSetupQuestion& question) const;
    [[nodiscard]] bool hasBranchTarget(const CTSetupQuestion& question) const;
    [[nodiscard]] bool isSongStructureQuestionAnswered(const CTSongStructureQuestion& question) const;
    [[nodiscard]] bool canContinue() const;
    // "2 of 5 answered" (plain English, as the design has it).
    [[nodiscard]] QString answeredSummary() const;
    [[nodiscard]] std::optional<CTSetupAnswer> makeAnswer(const CTSetupQuestion& question) const;

    void selectRole(CTHandlerRole role, const CTSetupQuestion& question);
    void selectOption(const CTSongStructureOption& option, const CTSongStructureQuestion& question);
    void setBranchTarget(const CTSetupQuestion& question, const QString& text);
    void selectStems(const QString& stems, const CTSetupQuestion& question);
    // A stem lane of a question that offers stems needs one of them chosen.
    [[nodiscard]] bool hasStems(const CTSetupQuestion& question) const;
    // Hands the answers over when every question is answered; does nothing otherwise.
    Q_INVOKABLE void submit();
    Q_INVOKABLE void cancel();

    // The look's readers, by position; `revision` only ties the binding to the answers.
    Q_INVOKABLE [[nodiscard]] QVariantMap trackCard(int index, int revision = 0) const;
    Q_INVOKABLE [[nodiscard]] QVariantMap songStructureCard(int index, int revision = 0) const;
    Q_INVOKABLE void selectRoleAt(int questionIndex, const QString& rawRole);
    // The stems a stem lane takes, one of the question's stem roles ("synth", "any").
    Q_INVOKABLE void selectStemsAt(int questionIndex, const QString& stems);
    Q_INVOKABLE void setBranchTargetAt(int questionIndex, const QString& text);
    Q_INVOKABLE void selectOptionAt(int questionIndex, int optionIndex);

    // The role's title and one-line description, as the sheet shows them.
    [[nodiscard]] static QString roleDisplayName(CTHandlerRole role);
    [[nodiscard]] static QString roleDescription(CTHandlerRole role);
    // After "Best guess: ": the role's title, or the text with underscores as spaces.
    [[nodiscard]] static QString bestGuessName(const QString& currentBestGuessRole);
    // A stem role's name as an answer shows it ("Synth", "Sintetizador"); the code itself when it
    // names none.
    [[nodiscard]] static QString stemsDisplayName(const QString& stems);
    // "01", "02", ...; three digits print in full.
    [[nodiscard]] static QString questionNumber(int number);

    // The sheet's state, for tests.
    [[nodiscard]] const QHash<QString, QString>& selectedRoles() const { return m_selectedRoles; }
    [[nodiscard]] const QHash<QString, QString>& branchTargets() const { return m_branchTargets; }
    [[nodiscard]] const QHash<QString, QString>& selectedStems() const { return m_selectedStems; }
    [[nodiscard]] const QHash<QString, QString>& selectedSongStructureChoices() const { return m_selectedChoices; }
    [[nodiscard]] const std::vector<CTSetupQuestion>& questions() const { return m_questions; }
    [[nodiscard]] const std::vector<CTSongStructureQuestion>& songStructureQuestions() const
    {
        return m_songQuestions;
    }

Q_SIGNALS:
    void questionsChanged();
    void answersChanged();
    // The look's notice of the outcome, after the callbacks ran.
    void submitted();
    void cancelled();

private:
    void announceAnswers();

    Screen m_screen;
    QString m_templateID;
    QString m_planTitle;
    std::vector<CTSetupQuestion> m_questions;
    std::vector<CTSongStructureQuestion> m_songQuestions;
    QHash<QString, QString> m_selectedRoles;
    QHash<QString, QString> m_branchTargets;
    QHash<QString, QString> m_selectedStems;
    QHash<QString, QString> m_selectedChoices;
    CTSetupQuestionsCallbacks m_callbacks;
    int m_revision = 0;
};

// The assistant box under a track question: display-only, built from the question.
enum class CTAssistState { unavailable, displayOnly };
[[nodiscard]] CTAssistState ctAssistState(const CTSetupQuestion& question);
