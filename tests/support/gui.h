#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <functional>

// Answers the modal windows that appear while it lives, the way a user would:
// a message box with the chosen button (its text is kept), any other modal
// window by running the given action on it, or else by closing it.
class ModalAnswerer : public QObject
{
public:
    explicit ModalAnswerer(QMessageBox::StandardButton answer = QMessageBox::Ok)
        : m_answer(answer)
    {
        connect(&m_timer, &QTimer::timeout, this, &ModalAnswerer::poll);
        m_timer.start(5);
    }

    void setAnswer(QMessageBox::StandardButton answer) { m_answer = answer; }
    // What to do with the next modal window that is not a message box.
    void onWindow(std::function<void(QWidget *)> action) { m_action = std::move(action); }

    QStringList texts;
    QStringList titles;
    QList<QMessageBox::Icon> icons;

private:
    void poll()
    {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible()) {
            m_handled = nullptr;
            return;
        }
        if (modal == m_handled)
            return;
        m_handled = modal;
        if (auto box = qobject_cast<QMessageBox *>(modal)) {
            texts << box->text();
            titles << box->windowTitle();
            icons << box->icon();
            if (QAbstractButton *button = box->button(m_answer))
                button->click();
            return;
        }
        if (m_action) {
            auto action = std::move(m_action);
            m_action = nullptr;
            action(modal);
        } else {
            modal->close();
        }
    }

    QTimer m_timer;
    QMessageBox::StandardButton m_answer;
    std::function<void(QWidget *)> m_action;
    QPointer<QWidget> m_handled;
};
