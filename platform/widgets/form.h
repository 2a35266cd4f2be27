#pragma once

#include <QDialog>

class QScrollArea;
class QStatusBar;

// A window of the program: controls at fixed places in a client area that
// grows scroll bars when the window is made smaller, Enter and Esc routed to
// the default and cancel buttons, and modal showing with a modal result.
// It opens centred on the screen the first time and where it was left after.
// Assistive technology hears of it as a window, or as a dialog while it is
// shown modally.
class TForm : public QDialog
{
    Q_OBJECT
    // What a button's click hands its window (see TBitBtn).
    Q_PROPERTY(int modalResult READ modalResult WRITE setModalResult)
public:
    explicit TForm(QWidget *parent = nullptr);

    // The widget that holds the controls; give them this as parent.
    QWidget *client() const { return m_client; }
    void setClientSize(const QSize &size);
    // The client area takes the room the window has, never less than its
    // size: for a window whose controls are laid out to grow with it.
    void setClientGrows();

    int modalResult() const { return m_modalResult; }
    void setModalResult(int result);

    // Shows the window modally and returns its modal result once it closes.
    int ShowModal();
    // Ends a modal showing with mrCancel, or closes the window.
    void Close();

    // The buttons that Enter and Esc click when the focused control leaves
    // the key to the window.
    QPushButton *defaultButton() const;
    QPushButton *cancelButton() const;

    // Tells assistive technology the text, with nothing shown: it becomes the
    // window's status (a status bar of no size), of which assistive technology
    // hears once each time, and which a screen reader reads on request. The
    // window has no status (null) until it first announces.
    void announce(const QString &text);
    QStatusBar *status() const { return m_status; }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void finishModal();

    QScrollArea *m_scrollArea;
    QWidget *m_client;
    QStatusBar *m_status = nullptr;
    int m_modalResult = 0; // none
    bool m_showingModal = false;
};
