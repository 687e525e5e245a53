#pragma once

// The generate screen's template card: the template the build starts from (the built-in one or
// the user's own), its check, choosing another; and the pick among a chosen folder's Live sets
// when it holds more than one.
//
// Lives on the main thread with its screen; the template manager, the generation view model and
// the app state must outlive it. Operations never throw: a failed choice is told by `failed`.
//
// The check's answer is read against the Live the build is for, which the user may change at any
// time: a template saved in a newer Live than that is a warning with the build for its Live as the
// way on, in the words a failed build would have used.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QtQmlIntegration/qqmlintegration.h>

#include <QCoro/QCoroTask>

#include <optional>
#include <vector>

class CorvaluneAppState;
class GenerateGenerationFlow;
class TemplateBookmarkManager;

class GenerateTemplateCard final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its generate screen")
    // The template bookmark manager's selection: "default" or "customCompatible"; the check state
    // "pending", "pass", "warn" or "".
    Q_PROPERTY(QString templateMode READ templateMode NOTIFY changed)
    Q_PROPERTY(QString templateDisplayName READ templateDisplayName NOTIFY changed)
    Q_PROPERTY(QString templateProjectDir READ templateProjectDir NOTIFY changed)
    // The user's own template kept while the built-in one is chosen (its Live set's name), or "".
    Q_PROPERTY(QString storedTemplateName READ storedTemplateName NOTIFY changed)
    Q_PROPERTY(QString templateValidationState READ templateValidationState NOTIFY changed)
    Q_PROPERTY(QString templateValidationSummary READ templateValidationSummary NOTIFY changed)
    Q_PROPERTY(bool isPreparingCustomTemplate READ isPreparingCustomTemplate NOTIFY changed)
    // The pick among a folder's Live sets.
    Q_PROPERTY(bool isShowingTemplateDisambiguation READ isShowingTemplateDisambiguation WRITE
            setShowingTemplateDisambiguation NOTIFY pickChanged)
    Q_PROPERTY(QString templatePickMessage READ templatePickMessage NOTIFY pickChanged)
    // The offered Live sets' file names, in list order.
    Q_PROPERTY(QStringList templateCandidateNames READ templateCandidateNames NOTIFY pickChanged)

public:
    GenerateTemplateCard(TemplateBookmarkManager& templates, GenerateGenerationFlow& flow, CorvaluneAppState& app,
        QObject* parent = nullptr);

    [[nodiscard]] QString templateMode() const;
    [[nodiscard]] QString templateDisplayName() const;
    [[nodiscard]] QString templateProjectDir() const;
    [[nodiscard]] QString storedTemplateName() const;
    [[nodiscard]] QString templateValidationState() const;
    [[nodiscard]] QString templateValidationSummary() const;
    [[nodiscard]] bool isPreparingCustomTemplate() const;
    // The Live release the chosen template was saved in, as its check read it, when the build's
    // target is an older Live that cannot open it; none otherwise (or while the check has not said).
    [[nodiscard]] std::optional<int> templateNeedsLive() const;

    Q_INVOKABLE void selectDefaultTemplate();
    QCoro::Task<> chooseCustomTemplate();
    // The card's buttons that choose a template of the user's: the choice runs in a task of its own.
    Q_INVOKABLE void requestCustomTemplate();

    // ---- The pick among a folder's Live sets ----
    [[nodiscard]] const std::optional<QUrl>& templateDisambiguationProjectURL() const
    {
        return m_templateDisambiguationProjectURL;
    }
    [[nodiscard]] const std::vector<QUrl>& templateDisambiguationCandidates() const
    {
        return m_templateDisambiguationCandidates;
    }
    [[nodiscard]] bool isShowingTemplateDisambiguation() const;
    void setShowingTemplateDisambiguation(bool showing);
    // The pick's message: the number of Live sets and the folder's name.
    [[nodiscard]] QString templatePickMessage() const;
    [[nodiscard]] QStringList templateCandidateNames() const;
    QCoro::Task<> confirmTemplateDisambiguation(QUrl projectURL, QUrl alsURL);
    // One of the offered Live sets was chosen: the choice closes and the set is staged.
    void chooseTemplateCandidate(const QUrl& alsURL);
    Q_INVOKABLE void chooseTemplateCandidateAt(int index);
    // Previews: the pick as a folder's listing would lead to it (none closes it). Announces nothing.
    void showPick(std::optional<QUrl> projectURL, std::vector<QUrl> candidates);

Q_SIGNALS:
    // The selection, its check or its preparation moved, or the language did.
    void changed();
    void pickChanged();
    // A choice failed; the message is the screen's to show.
    void failed(const QString& message);

private:
    TemplateBookmarkManager& m_templates;
    GenerateGenerationFlow& m_flow;
    CorvaluneAppState& m_app;
    std::optional<QUrl> m_templateDisambiguationProjectURL;
    std::vector<QUrl> m_templateDisambiguationCandidates;
};
