/*
 * Joins radio buttons through one shared key filter and a toggled handler on each button. An arrow
 * key makes the filter check a neighbour; auto-exclusion then unchecks the old button, and both
 * toggled signals move the tab stop.
 */
#include "radiogroup.h"

#include <QKeyEvent>
#include <QRadioButton>

namespace {

class RadioGroupKeys : public QObject
{
public:
    RadioGroupKeys(const QList<QRadioButton *> &buttons, QObject *parent)
        : QObject(parent)
        , m_buttons(buttons)
    {
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto key = static_cast<QKeyEvent *>(event)->key();
        int step = 0;
        if (key == Qt::Key_Right || key == Qt::Key_Down)
            step = 1;
        else if (key == Qt::Key_Left || key == Qt::Key_Up)
            step = -1;
        else
            return false;
        const qsizetype count = m_buttons.size();
        const qsizetype from = m_buttons.indexOf(static_cast<QRadioButton *>(watched));
        // Adding count keeps the index from going negative: from the first of three, a step left
        // gives (0 - 1 + 3) % 3 = 2, the last.
        QRadioButton *next = m_buttons[(from + step + count) % count];
        next->setChecked(true);
        next->setFocus(Qt::TabFocusReason);
        return true;
    }

private:
    QList<QRadioButton *> m_buttons;
};

// The others still take the focus from a click, which chooses them, so that
// the keys after it go to the group.
void followChoice(QRadioButton *button, bool checked)
{
    button->setFocusPolicy(checked ? Qt::StrongFocus : Qt::ClickFocus);
}

} // namespace

void makeRadioGroup(const QList<QRadioButton *> &buttons)
{
    if (buttons.isEmpty())
        return;
    // Owned by the first button, so the filter goes when that button does.
    auto keys = new RadioGroupKeys(buttons, buttons.first());
    for (QRadioButton *button : buttons) {
        // Auto-exclusion works among buttons of the same parent, so the list should share one.
        button->setAutoExclusive(true);
        button->installEventFilter(keys);
        followChoice(button, button->isChecked());
        QObject::connect(button, &QRadioButton::toggled, button,
                         [button](bool checked) { followChoice(button, checked); });
    }
}
