#pragma once

#include <QCommonStyle>
#include <QGroupBox>

// A group box drawn the classic way: the caption on the frame's top line near
// its left end, the frame round everything below it. The platform's style
// may put the caption above the frame instead, whose top line then runs
// through controls placed for the classic frame.
class TGroupBox : public QGroupBox
{
    Q_OBJECT
public:
    TGroupBox(const QString &caption, QWidget *parent);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QCommonStyle m_classic; // draws only the frame and the caption
};
