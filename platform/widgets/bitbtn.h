#pragma once

#include <QPushButton>

enum TBitBtnKind { bkCustom, bkOK, bkCancel, bkHelp };
enum TModalResult { mrNone = 0, mrOk = 1, mrCancel = 2 };

// A push button with a picture and a kind. The kind decides whether Enter
// (bkOK) or Esc (bkCancel) clicks it, the modal result that a click gives its
// window, its picture, and its caption when none is given.
class TBitBtn : public QPushButton
{
    Q_OBJECT
public:
    TBitBtn(TBitBtnKind kind, const QString &caption, QWidget *parent);

    TBitBtnKind kind() const { return m_kind; }
    int modalResult() const { return m_modalResult; }

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    TBitBtnKind m_kind;
    int m_modalResult = 0;
};
