/*
 * Turns a finished MergeReport into Chinese text for the user. reportText lists the rows of each
 * group under a heading with their count, while summaryLine gives the counts alone on one line.
 * writeReport encodes the full text as UTF-8 and passes it to writeNewFile under the name that
 * reportPath gives. The merge must have filled the report before any of them is called, since they
 * only read it.
 */
#include "mergereport.h"

#include "mergefiles.h"
#include "mergerows.h"

#include <QFileInfo>
#include <QStringList>

namespace CodeDb {

namespace {

// A blank value becomes "-", so each value keeps its place under the column names that reportText
// prints at the top: a row starting with A, NULL, B shows as "A | - | B".
QString shown(const CodeRow &row)
{
    QStringList values;
    for (const QVariant &value : row)
        values << (Merging::blank(value) ? QStringLiteral("-") : value.toString());
    return values.join(QStringLiteral(" | "));
}

} // namespace

QString reportText(const MergeReport &report, const QString &userPath)
{
    const QString name = QFileInfo(userPath).fileName();
    QStringList text;
    text << QStringLiteral("%1 已合并新版数据（版本 %2 → %3）。")
                .arg(name)
                .arg(report.oldEdition)
                .arg(report.newEdition)
         << QStringLiteral("合并前的文件保存在 %1。要回到合并前：关闭程序，把它复制为 %2。")
                .arg(QFileInfo(report.backup).fileName(), name)
         << QStringLiteral("每行依次是：%1；- 表示空。")
                .arg(Merging::codeColumns.join(QStringLiteral(" | ")));

    text << QString() << QStringLiteral("新增 %1 行（新数据添加的）：").arg(report.added.size());
    for (const CodeRow &row : report.added)
        text << QStringLiteral("  ") + shown(row);
    text << QString()
         << QStringLiteral("更新 %1 行（你没有改过，换成了新数据）：").arg(report.updated.size());
    for (const RowChange &change : report.updated)
        text << QStringLiteral("  原来：") + shown(change.before)
             << QStringLiteral("  现在：") + shown(change.after);
    text << QString()
         << QStringLiteral("删除 %1 行（新数据已不再有，你也没有改过）：")
                .arg(report.removed.size());
    for (const CodeRow &row : report.removed)
        text << QStringLiteral("  ") + shown(row);
    text << QString()
         << QStringLiteral("保留你的修改 %1 行（新数据也改了这些行，没有替换你的）：")
                .arg(report.kept.size());
    for (const KeptRow &row : report.kept) {
        // Which side is empty decides the wording. An empty CodeRow means that there is no row at
        // all; a row whose six values are all blank still has six entries and is not empty.
        if (row.yours.isEmpty()) {
            text << QStringLiteral("  你删除了：") + shown(row.base)
                 << QStringLiteral("  新数据改为：%1（没有加回）").arg(shown(row.theirs));
        } else if (row.theirs.isEmpty()) {
            text << QStringLiteral("  你的：") + shown(row.yours)
                 << QStringLiteral("  新数据已不再有这一行（原来：%1）").arg(shown(row.base));
        } else if (row.base.isEmpty()) {
            text << QStringLiteral("  你添加的：") + shown(row.yours)
                 << QStringLiteral("  新数据也添加了：") + shown(row.theirs);
        } else {
            text << QStringLiteral("  原来：") + shown(row.base)
                 << QStringLiteral("  你的：") + shown(row.yours)
                 << QStringLiteral("  新数据：") + shown(row.theirs);
        }
        // Kept entries take two or three lines each, so a blank line sets them apart.
        text << QString();
    }
    // After kept rows the last entry is already empty; with none it is the heading. Either way the
    // joined text ends in a newline.
    if (!text.last().isEmpty())
        text << QString();
    return text.join(QLatin1Char('\n'));
}

QString summaryLine(const MergeReport &report, const QString &userPath)
{
    // Each arg() fills the lowest-numbered placeholder still left, so the calls must stay in the
    // order of %1 to %9. The last call fills %8 and %9 together.
    return QStringLiteral("%1 已合并新版数据（版本 %2 → %3）：新增 %4 行，更新 %5 行，删除 %6 "
                          "行，保留你的修改 %7 行；合并前的文件在 %8，详见 %9")
        .arg(userPath)
        .arg(report.oldEdition)
        .arg(report.newEdition)
        .arg(report.added.size())
        .arg(report.updated.size())
        .arg(report.removed.size())
        .arg(report.kept.size())
        .arg(report.backup, reportPath(userPath));
}

namespace Merging {

Error writeReport(const MergeReport &report, const QString &userPath)
{
    return writeNewFile(QStringLiteral("报告"), reportPath(userPath), userPath,
                        reportText(report, userPath).toUtf8());
}

} // namespace Merging

} // namespace CodeDb
