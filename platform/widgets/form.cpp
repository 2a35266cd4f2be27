#include "form.h"

#include "bitbtn.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

TForm::TForm(QWidget *parent)
    : QDialog(parent)
    , m_scrollArea(new QScrollArea(this))
    , m_client(new QWidget)
{
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setSizeGripEnabled(false);
    auto layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_scrollArea->setFrameShape(QFrame::NoFrame);
    m_scrollArea->setFocusPolicy(Qt::NoFocus);
    m_scrollArea->setWidgetResizable(false);
    m_scrollArea->setWidget(m_client);
    m_client->setAutoFillBackground(true);
    layout->addWidget(m_scrollArea);
}

void TForm::setClientSize(const QSize &size)
{
    m_client->setFixedSize(size);
    resize(size);
}

QPushButton *TForm::defaultButton() const
{
    for (TBitBtn *button : m_client->findChildren<TBitBtn *>()) {
        if (button->kind() == bkOK)
            return button;
    }
    return nullptr;
}

QPushButton *TForm::cancelButton() const
{
    for (TBitBtn *button : m_client->findChildren<TBitBtn *>()) {
        if (button->kind() == bkCancel)
            return button;
    }
    return nullptr;
}

void TForm::keyPressEvent(QKeyEvent *event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    const bool escape = event->key() == Qt::Key_Escape;
    if (!enter && !escape) {
        QDialog::keyPressEvent(event);
        return;
    }
    event->accept();
    // With Shift, Ctrl or Alt held neither key clicks anything.
    if (event->modifiers() & ~Qt::KeypadModifier)
        return;
    QPushButton *target = nullptr;
    if (enter) {
        target = qobject_cast<QPushButton *>(focusWidget());
        if (!target)
            target = defaultButton();
    } else {
        target = cancelButton();
    }
    if (target && target->isVisible() && target->isEnabled())
        target->click();
}

void TForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The first showing was centred; from now on the window opens where it was.
    setAttribute(Qt::WA_Moved);
}

void TForm::setModalResult(int result)
{
    m_modalResult = result;
    if (m_showingModal && result != mrNone)
        QMetaObject::invokeMethod(this, &TForm::finishModal, Qt::QueuedConnection);
}

void TForm::finishModal()
{
    if (m_showingModal && m_modalResult != mrNone)
        done(m_modalResult);
}

int TForm::ShowModal()
{
    QPointer<QWidget> previous = QApplication::activeWindow();
    m_modalResult = mrNone;
    m_showingModal = true;
    setWindowModality(Qt::ApplicationModal);
    exec();
    m_showingModal = false;
    // Without a window manager nothing is active once the window has gone.
    if (previous && !QApplication::activeWindow())
        previous->activateWindow();
    return m_modalResult;
}

void TForm::Close()
{
    if (m_showingModal) {
        m_modalResult = mrCancel;
        done(mrCancel);
        return;
    }
    close();
}
