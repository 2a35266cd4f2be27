#pragma once

#include <QPlainTextEdit>

// A text box for reading: the text can be selected and copied, not changed,
// and it keeps Enter to itself, so Enter in it clicks no button.
class TRichEdit : public QPlainTextEdit
{
    Q_OBJECT
public:
    explicit TRichEdit(QWidget *parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent *event) override;
};
