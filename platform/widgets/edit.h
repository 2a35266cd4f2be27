#pragma once

#include <QLineEdit>

// A one-line edit box that reports mouse clicks and selects its whole text
// whenever the focus comes to it other than by the mouse.
class TEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit TEdit(QWidget *parent = nullptr);

signals:
    void clicked();

protected:
    void focusInEvent(QFocusEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
};
