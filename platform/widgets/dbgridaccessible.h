#pragma once

// What assistive technology reads of a TDBGrid: Qt's own table, but for three
// things. An empty or closed result counts no rows (the one blank row the
// grid shows is only a place to start typing); the corner above the row
// marks has a name; and while the grid takes the focus back from its cell
// editor, assistive technology hears nothing of the grid itself (the grid
// tells the cell instead), which a screen reader would read as the grid's
// name and long description all over again.
namespace DBGridAccessible {

// Once, before the first grid is shown.
void install();

} // namespace DBGridAccessible
