#pragma once

// The first-run welcome pages: three pages stepped through with one primary button, and a Skip
// button while the onboarding has never been finished. Finishing or skipping hands over to the app
// state, which closes the sheet and opens the guided tour a moment later.

#include "state/CorvaluneAppState.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQmlIntegration/qqmlintegration.h>

namespace cvl {
class UserDefaults;
}

class OnboardingViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(CorvaluneAppState* appState READ appState WRITE setAppState NOTIFY appStateChanged)
    /// 0 welcome, 1 setup, 2 ready.
    Q_PROPERTY(int page READ page NOTIFY pageChanged)
    Q_PROPERTY(int totalPages READ totalPages CONSTANT)
    /// The localisation key of the primary button's title.
    Q_PROPERTY(QString primaryButtonTitleKey READ primaryButtonTitleKey NOTIFY pageChanged)
    Q_PROPERTY(bool showsSkip READ showsSkip NOTIFY pageChanged)

public:
    static constexpr int kTotalPages = 3;

    explicit OnboardingViewModel(QObject* parent = nullptr);

    // Default: the app state's user defaults (none without a state).
    void setDefaults(cvl::UserDefaults* defaults) { m_defaults = defaults; }

    [[nodiscard]] CorvaluneAppState* appState() const { return m_appState; }
    void setAppState(CorvaluneAppState* appState);
    [[nodiscard]] int page() const { return m_page; }
    [[nodiscard]] static int totalPages() { return kTotalPages; }
    [[nodiscard]] QString primaryButtonTitleKey() const;
    [[nodiscard]] bool showsSkip() const;

    // The next page; on the last page the onboarding ends.
    Q_INVOKABLE void advance();
    // Ends the onboarding from any page.
    Q_INVOKABLE void skip();

Q_SIGNALS:
    void appStateChanged();
    void pageChanged();

private:
    [[nodiscard]] bool wasCompletedBefore() const;
    [[nodiscard]] cvl::UserDefaults* defaults() const;

    QPointer<CorvaluneAppState> m_appState;
    cvl::UserDefaults* m_defaults = nullptr;
    int m_page = 0;
};
