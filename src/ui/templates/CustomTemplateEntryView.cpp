/*
 * Holds the two paths as typed and trims them only to judge or submit them. submit() passes the
 * trimmed paths to validationErrorKey(); a failure becomes a localised message, while a pass leads
 * through supportModeSelection() to the app state and on to the next screen. The constructor
 * chains the change signals, so that an edit of either path also renews the bindings that depend
 * on both.
 */
#include "ui/templates/CustomTemplateEntryView.h"

#include "services/L10n.h"
#include "support/text/Trim.h"

using namespace Qt::Literals::StringLiterals;

CustomTemplateEntryView::CustomTemplateEntryView(QObject* parent)
    : QObject(parent)
{
    // canSubmit follows both fields; one notifier serves the QML binding.
    connect(this, &CustomTemplateEntryView::alsPathChanged, this, &CustomTemplateEntryView::projectDirChanged);
    // An edit of the set path arrives here through the connection above: alsPathChanged,
    // projectDirChanged, then submitEnabledChanged.
    connect(this, &CustomTemplateEntryView::projectDirChanged, this, &CustomTemplateEntryView::submitEnabledChanged);
    // isSubmitEnabled also depends on the submitting flag, which the path signals don't report.
    connect(this, &CustomTemplateEntryView::isSubmittingChanged, this, &CustomTemplateEntryView::submitEnabledChanged);
}

void CustomTemplateEntryView::setAppState(CorvaluneAppState* appState)
{
    if (m_appState != appState) {
        m_appState = appState;
        Q_EMIT appStateChanged();
    }
}

void CustomTemplateEntryView::setProjectDir(const QString& text)
{
    // Setting an equal text emits nothing, which keeps a two-way binding from feeding back on
    // itself.
    if (m_projectDir != text) {
        m_projectDir = text;
        Q_EMIT projectDirChanged();
    }
}

void CustomTemplateEntryView::setAlsPath(const QString& text)
{
    if (m_alsPath != text) {
        m_alsPath = text;
        Q_EMIT alsPathChanged();
    }
}

bool CustomTemplateEntryView::canSubmit() const
{
    // A field of blanks trims to empty and doesn't count. Whether the paths are well formed is
    // left to submit(), so a relative path still passes here.
    return !cvl::text::trimmed(m_projectDir).isEmpty() && !cvl::text::trimmed(m_alsPath).isEmpty();
}

void CustomTemplateEntryView::cancel()
{
    // The QPointer turns null when the app state is destroyed, and cancelling then does nothing.
    if (m_appState) {
        m_appState->navigation().setCurrentScreen(Screen::modePicker());
    }
}

// Expects trimmed paths, since a leading blank would make an absolute path fail. For example, "/t"
// with "x.als" gives the als_absolute key, and "/t" with "/x.ALS" gives the als_extension key
// because case counts.
std::optional<QString> CustomTemplateEntryView::validationErrorKey(const QString& folder, const QString& path)
{
    if (!folder.startsWith(u'/')) {
        return u"custom_template.error.project_directory_absolute"_s;
    }
    if (!path.startsWith(u'/')) {
        return u"custom_template.error.als_absolute"_s;
    }
    if (!path.endsWith(u".als"_s, Qt::CaseSensitive)) {
        return u"custom_template.error.als_extension"_s;
    }
    return std::nullopt;
}

// Takes the paths as they are, so the caller must have trimmed and checked them. The "skip" level
// and the risk code record that no inspection was made.
CustomTemplateSelection CustomTemplateEntryView::supportModeSelection(const QString& folder, const QString& path)
{
    CustomTemplateSelection selection;
    selection.generationMode = QString();
    selection.customTemplateProjectDir = folder;
    selection.selectedAlsPath = path;
    selection.insertionReason = u"support-mode manual entry"_s;
    selection.confirmedByUser = true;
    selection.inspectorValidationLevel = u"skip"_s;
    selection.inspectorRiskCodes = { u"support_mode_no_inspection"_s };
    return selection;
}

void CustomTemplateEntryView::submit()
{
    const QString folder = cvl::text::trimmed(m_projectDir);
    const QString path = cvl::text::trimmed(m_alsPath);
    if (const auto key = validationErrorKey(folder, path)) {
        // Looked up now: the message stays in this language until the next submit.
        QString message;
        if (*key == u"custom_template.error.project_directory_absolute"_s) {
            message = L10n::string(u"custom_template.error.project_directory_absolute"_s);
        } else if (*key == u"custom_template.error.als_absolute"_s) {
            // The last branch takes whatever key is left, which is now the extension key. A new
            // key in validationErrorKey() needs its own branch here, or it would show the
            // extension message.
            message = L10n::string(u"custom_template.error.als_absolute"_s);
        } else {
            message = L10n::string(u"custom_template.error.als_extension"_s);
        }
        m_validationError = message;
        Q_EMIT validationErrorChanged();
        return;
    }
    // An earlier failure is cleared once the paths pass; the signal is sent only if there was one.
    if (m_validationError) {
        m_validationError.reset();
        Q_EMIT validationErrorChanged();
    }
    if (!m_isSubmitting) {
        m_isSubmitting = true;
        Q_EMIT isSubmittingChanged();
    }
    if (m_appState) {
        // Stored before the screen changes, so that the confirmation screen finds the selection
        // when it first reads it.
        m_appState->setPendingCustomTemplateSelection(supportModeSelection(folder, path));
        m_appState->navigation().setCurrentScreen(Screen::customTemplateConfirm());
    }
}
