#pragma once

#include <QList>

class QRadioButton;

// Makes the buttons one group the way keyboard users expect: only the chosen
// button is a tab stop, a click on a button chooses it and gives it the focus,
// and the arrow keys choose the next or previous button, wrapping at the ends.
void makeRadioGroup(const QList<QRadioButton *> &buttons);
