#include "form.h"

#include "bitbtn.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QScrollArea>
#include <QStatusBar>
#include <QVBoxLayout>

namespace {

// QDialog is announced as a dialog, which a main window is not.
class FormAccessible : public QAccessibleWidget
{
public:
    explicit FormAccessible(QWidget *form)
        : QAccessibleWidget(form, QAccessible::Window)
    {
    }

    QAccessible::Role role() const override
    {
        return widget()->isModal() ? QAccessible::Dialog : QAccessible::Window;
    }
};

QAccessibleInterface *formAccessible(const QString &className, QObject *object)
{
    if (className == QLatin1String("TForm") && object && object->isWidgetType())
        return new FormAccessible(static_cast<QWidget *>(object));
    return nullptr;
}

} // namespace

TForm::TForm(QWidget *parent)
    : QDialog(parent)
    , m_scrollArea(new QScrollArea(this))
    , m_client(new QWidget)
{
    static const bool accessibleFormsInstalled = [] {
        QAccessible::installFactory(formAccessible);
        return true;
    }();
    Q_UNUSED(accessibleFormsInstalled);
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

void TForm::setClientGrows()
{
    m_client->setMinimumSize(m_client->size());
    m_client->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    m_scrollArea->setWidgetResizable(true);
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

// A window that never announces has no status, rather than an empty one.
void TForm::announce(const QString &text)
{
    if (!m_status) {
        m_status = new QStatusBar(m_client);
        // Of no size: read, never seen.
        m_status->setSizeGripEnabled(false);
        m_status->setFixedSize(0, 0);
        m_status->show();
    }
    if (m_status->currentMessage() != text) {
        m_status->showMessage(text);
        return;
    }
    // The same text again is news all the same: told once, as a new one is.
    QAccessibleEvent event(m_status, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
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

// At a fractional scale factor Qt asks the window manager to size the window
// in steps of the factor rounded, in screen pixels (2 at 150 %), and one that
// keeps to them trims the window up to a step short of what was asked: a
// pixel short of the client area, which then scrolls. Such a window is asked
// once more, a pixel larger. One made smaller by the user keeps its size.
void TForm::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    const QSize shortBy = m_client->size() - size();
    if (!event->spontaneous() || shortBy.width() > 1 || shortBy.height() > 1
        || (shortBy.width() < 1 && shortBy.height() < 1))
        return;
    resize(shortBy.width() == 1 ? m_client->width() + 1 : width(),
           shortBy.height() == 1 ? m_client->height() + 1 : height());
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
