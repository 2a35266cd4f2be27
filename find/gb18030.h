#pragma once

#include <QByteArray>
#include <QString>

// GB18030 as each platform converts it (gb18030_unix.cpp, gb18030_win.cpp):
// through Qt's converter on Linux, through code page 54936 on Windows, where
// Qt has no converter of its own for it (GBK's 936 where the system lacks
// 54936, as Wine does). False when the bytes are no valid GB18030, or the
// system cannot convert it.
bool decodeGb18030(const QByteArray &bytes, QString *text);
