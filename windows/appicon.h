#pragma once

#include <QImage>

// The program's picture, a green postbox slot over an envelope, painted at
// any size: the windows' icon and the installed icons are this one drawing,
// so there is no picture file to keep in step.
QImage appIconImage(int size);
