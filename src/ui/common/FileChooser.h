// The folder and file chooser that DialogPresenter shows open panels with. It is Qt's QFileDialog:
// where the desktop offers its own chooser (Qt's portal theme, chosen at start-up where the session
// has one) the dialog is the desktop's; elsewhere it is Qt's widget chooser, made to fit the app:
// the window's colours and face, the request's message as its heading and window title, its prompt
// on the accept button, a path field always in view, New Folder where the request allows creating
// folders, and Qt's own texts in the app's language (QtTranslations). "Open" in a folder with
// nothing selected chooses that folder. Each request gets a chooser of its own, opening at the
// request's folder (else home), so nothing carries over from the previous one.
//
// Widgets need a QApplication: under a plain QGuiApplication (some tests, the render tool) a
// request is answered as cancelled at once and that is logged.
#pragma once

#include "ui/common/QmlDialogService.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

class QFileDialog;

namespace cvl::ui {

class FileChooser : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    /// The ground and the text of a selected row in Qt's own chooser (the window's highlight
    /// colours when either is not set).
    Q_PROPERTY(QColor selectionColor MEMBER m_selectionColor NOTIFY selectionColorsChanged)
    Q_PROPERTY(QColor selectedTextColor MEMBER m_selectedTextColor NOTIFY selectionColorsChanged)
    /// The ring around the control of Qt's own chooser that has the keys (none when not set).
    Q_PROPERTY(QColor focusColor MEMBER m_focusColor NOTIFY selectionColorsChanged)

public:
    explicit FileChooser(QObject* parent = nullptr);
    ~FileChooser() override;

    /// Whether this process can show choosers (it runs a QApplication).
    [[nodiscard]] static bool available();

    /// Shows `request` (an open panel) over the window of `over` and answers it when the user is
    /// done: the chosen file or folder, or cancelled. A request answered meanwhile by someone else
    /// closes the chooser.
    Q_INVOKABLE void present(cvl::ui::DialogRequest* request, QQuickItem* over);

    /// The chooser on show, or null; tests drive it.
    [[nodiscard]] QFileDialog* dialog() const;

Q_SIGNALS:
    void selectionColorsChanged();

private:
    void close();

    QPointer<QFileDialog> m_dialog;
    QPointer<DialogRequest> m_request;
    QColor m_selectionColor;
    QColor m_selectedTextColor;
    QColor m_focusColor;
};

} // namespace cvl::ui
