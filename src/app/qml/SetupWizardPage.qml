import QtQuick
import Corvalune.Onboarding

// The setup wizard (src/ui/onboarding), built by the root view for each presentation (LazyPage);
// `host` is the root view.
SetupWizardView {
    id: page

    required property Item host

    appState: page.host.appState
}
