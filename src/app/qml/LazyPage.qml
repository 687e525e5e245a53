import QtQuick

// A Loader for a page document of this folder that is built only while `shown`, afresh for every
// showing, with `host` (the root view) as its one required property. A page that is never shown
// is never compiled, which keeps what the window's first frame waits for small.
//     LazyPage { page: "SettingsPage.qml"; host: root; shown: settingsSheet.presented }
Loader {
    id: loader

    /// The page's file name, beside this one.
    property string page: ""
    /// What the page is given as `host`.
    property Item host: null
    /// Whether the page is built.
    property bool shown: false

    // Built once the loader is complete, then on every change of `shown`: a page shown from the
    // start is built once, not once for its first value and again on completion.
    property bool _complete: false

    onShownChanged: {
        if (loader._complete)
            loader.build();
    }
    Component.onCompleted: {
        loader._complete = true;
        loader.build();
    }

    function build() {
        if (loader.shown && loader.page !== "")
            loader.setSource(Qt.resolvedUrl(loader.page), { "host": loader.host });
        else
            loader.source = "";
    }
}
