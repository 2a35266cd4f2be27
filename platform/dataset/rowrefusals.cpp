/*
 * Builds the refusals from one shared sentence: each public function supplies the word for what
 * happened to the row, and the helper adds what was not done and marks the error as RowChanged.
 */
#include "rowrefusals.h"

namespace RowRefusal {

namespace {

Error refused(const QString &what, bool deleting)
{
    return Error::failure(Error::RowChanged,
                          QStringLiteral("这一行在读出之后已被别人%1，%2。请取消编辑后重新查询。")
                              .arg(what, notDone(deleting)));
}

} // namespace

Error deleted(bool deleting)
{
    return refused(QStringLiteral("删除"), deleting);
}

Error changed(bool deleting)
{
    return refused(QStringLiteral("修改"), deleting);
}

Error changedOrDeleted(bool deleting)
{
    return refused(QStringLiteral("修改或删除"), deleting);
}

QString notDone(bool deleting)
{
    return deleting ? QStringLiteral("没有删除") : QStringLiteral("没有保存");
}

} // namespace RowRefusal
