#pragma once

// The chooser of a ChooserRequest on Qt Widgets: Qt's QFileDialog. Where the desktop offers its
// own chooser (Qt's portal theme, chosen before the application object) the dialog is the
// desktop's; elsewhere it is Qt's widget chooser, made to fit the app: the window's colours and
// face, the request's title as its heading and window title, its prompt on the accept button, a
// path field always in view, New Folder where the request allows creating folders, the listing's
// kinds, sizes and dates in the app's language, and a ring around the control with the keys.
// "Open" in a folder with nothing selected chooses that folder. It needs a QApplication.

#include "chooser/ChooserRequest.h"

#include <QObject>
#include <QPointer>

class QFileDialog;
class QWindow;

namespace cvl::chooser {

class WidgetChooser : public QObject {
    Q_OBJECT

public:
    // A chooser for `request`, kept above `transientParent` when one is given; shown by show().
    explicit WidgetChooser(
        const ChooserRequest& request, QWindow* transientParent = nullptr, QObject* parent = nullptr);
    ~WidgetChooser() override;

    void show();
    // Brings the chooser to the front and gives it the keys.
    void raise();
    // Closes the chooser without an answer; finished() is not emitted.
    void close();

    // The chooser on show, or null once it closed; tests drive it.
    [[nodiscard]] QFileDialog* dialog() const;

Q_SIGNALS:
    // The user chose `path`; finished() follows.
    void chosen(const QString& path);
    // The chooser closed, chosen or not.
    void finished();

private:
    QPointer<QFileDialog> m_dialog;
    ChooserRequest m_request;
    bool m_ownChooser = false;
};

} // namespace cvl::chooser
