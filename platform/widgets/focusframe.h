#pragma once

class QAbstractScrollArea;
class QWidget;

// The frame a list or a table shows while the keyboard is in it: the one the
// platform style draws around a focused text field. The styles draw the focus
// of a list's item faintly, if at all, and not around the whole control.
namespace FocusFrame {

// Whether the control, or a part of it (an open cell editor), has the keyboard focus.
bool shown(const QWidget *control);
// Draws it over the control's own frame when shown; call after the control's
// frame has been painted.
void paint(QAbstractScrollArea *control);

} // namespace FocusFrame
