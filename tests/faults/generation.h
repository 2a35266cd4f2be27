#pragma once

#include <QString>

// What faultworker's save mode writes into column `column` of a row at
// `generation`: the generation, then filler whose length changes with it, so
// that saved rows move between pages and overflow pages.
inline QString generationText(qint64 generation, int column)
{
    return QString::number(generation) + QLatin1Char(':')
        + QString(int((generation * 131 + column * 977) % 3000), QLatin1Char('x'));
}
