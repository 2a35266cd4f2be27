#pragma once

#include <QTextEdit>

// A text box for reading: the text can be selected and copied, not changed,
// and it keeps Enter to itself, so Enter in it clicks no button.
class TRichEdit : public QTextEdit
{
    Q_OBJECT
public:
    explicit TRichEdit(QWidget *parent = nullptr);

    // Lines a fixed number of pixels apart, whatever the font's own spacing:
    // CJK fonts space their lines far wider than the box was laid out for.
    void setLines(const QStringList &lines, int lineHeight);

protected:
    void keyPressEvent(QKeyEvent *event) override;
};
