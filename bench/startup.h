#pragma once

// The child side of the start-up measurement. With the code database in
// `folder`, starts the way the program does: QApplication, the main window and
// the About window, then show(), and stops once the main window's first paint
// is done. Prints the milliseconds from `startNs` (the parent's steady clock
// just before it started this process) to QApplication made, the main window
// made, show() returned and the first paint done, then the peak resident kB.
int measureStartup(int argc, char **argv, const char *folder, long long startNs);
