#pragma once

#include <QString>
#include <QStringView>

// Where a mainland mobile number was issued, by its block (its first seven
// digits), from the table of blocks that the data build writes (江苏省连云港市,
// 北京市, 重庆市万州区). The table is compiled into the program and read at the
// first question, so that it costs the program's start nothing.
namespace MobileBlocks {

// The place of the number's block; empty when the table has no such block.
QString placeOf(QStringView number);

} // namespace MobileBlocks
