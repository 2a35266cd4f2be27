#include "titleheader.h"

#include <QIcon>
#include <QPixmap>
#include <QStyleOptionHeader>

TitleHeader::TitleHeader(Qt::Orientation orientation, QWidget *parent)
    : QHeaderView(orientation, parent)
{
}

// Qt measures the first and the last hundred sections for a vertical
// header's breadth; the grid's row marks have a fixed one, and rows of the
// default section size.
QSize TitleHeader::sizeHint() const
{
    if (orientation() == Qt::Vertical && minimumWidth() == maximumWidth())
        return QSize(minimumWidth(), defaultSectionSize());
    return QHeaderView::sizeHint();
}

// QHeaderView's measure, in the header's font as it is.
QSize TitleHeader::sectionSizeFromContents(int logicalIndex) const
{
    if (highlightSections() || !model())
        return QHeaderView::sectionSizeFromContents(logicalIndex);
    ensurePolished();
    const QVariant hint = model()->headerData(logicalIndex, orientation(), Qt::SizeHintRole);
    if (hint.isValid())
        return hint.toSize();
    QStyleOptionHeader option;
    initStyleOption(&option);
    option.section = logicalIndex;
    const QVariant font = model()->headerData(logicalIndex, orientation(), Qt::FontRole);
    option.fontMetrics
        = QFontMetrics(font.canConvert<QFont>() ? font.value<QFont>() : this->font());
    option.text = model()->headerData(logicalIndex, orientation(), Qt::DisplayRole).toString();
    const QVariant decoration
        = model()->headerData(logicalIndex, orientation(), Qt::DecorationRole);
    option.icon = decoration.value<QIcon>();
    if (option.icon.isNull())
        option.icon = decoration.value<QPixmap>();
    if (isSortIndicatorShown())
        option.sortIndicator = QStyleOptionHeader::SortDown;
    return style()->sizeFromContents(QStyle::CT_HeaderSection, &option, QSize(), this);
}
