#pragma once

#include <QList>
#include <QMessageBox>
#include <QStringList>

#include <functional>

// Answers the program's message boxes (errors, the delete question) while it
// lives, the way a user would: each box is shown, and once it is the active
// window the chosen button is clicked. What each box showed is kept.
class BoxAnswers
{
public:
    explicit BoxAnswers(QMessageBox::StandardButton answer = QMessageBox::Ok);
    ~BoxAnswers();
    BoxAnswers(const BoxAnswers &) = delete;
    BoxAnswers &operator=(const BoxAnswers &) = delete;

    void setAnswer(QMessageBox::StandardButton answer) { m_answer = answer; }
    // The answers to the next boxes, one each, before the one set above.
    void setNextAnswers(const QList<QMessageBox::StandardButton> &answers) { m_next = answers; }

    struct Box
    {
        QString text;
        QString title;
        QMessageBox::Icon icon;
        QMessageBox::StandardButton defaultButton;
        QFont font;          // that the text is drawn in
        QStringList buttons; // their captions
    };
    QList<Box> boxes;
    QStringList texts() const;

private:
    int answer(QMessageBox &box);

    QMessageBox::StandardButton m_answer;
    QList<QMessageBox::StandardButton> m_next;
};

// Runs the action once, as soon as the window is next active: for a window
// shown modally, once its modal loop is running and it takes input.
void whenActive(QWidget *window, std::function<void()> action);

// Whether the tests run under Wine, whose windows differ from Windows' own in
// a few ways that no program can change (see the tests that ask).
bool runsUnderWine();
