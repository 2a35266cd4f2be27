/*
 * Runs a one-column tree that takes over the mouse wherever a press misses a label. The press
 * leaves three flags behind, and the release reads them to decide whether Qt hears of it and
 * whether clicked() goes out. labelRect() is the shared measure of a label, used for the press and
 * for the tool tip. The focus handlers show or hide the selection by changing palette colours, so
 * the selection itself stays put.
 */
#include "treeview.h"

#include "focusframe.h"
#include "titleheader.h"

#include <QApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

namespace {
// Pixels beside the text that still belong to the label; labelRect() adds them on both sides.
constexpr int labelMargin = 3;
}

TreeNode::TreeNode(QTreeWidget *tree, const QString &text)
    : QTreeWidgetItem(tree, QStringList{text})
{
}

QVariant TreeNode::data(int column, int role) const
{
    if (role == Qt::AccessibleTextRole)
        return text(column).trimmed();
    return QTreeWidgetItem::data(column, role);
}

TTreeView::TTreeView(QWidget *parent)
    : QTreeWidget(parent)
{
    // Qt's own header, as QTreeView makes it, but measured in the font it
    // draws in: the column is sized to it and to the nodes.
    auto title = new TitleHeader(Qt::Horizontal, this);
    title->setSectionsMovable(true);
    title->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setHeader(title);
    setHeaderHidden(true);
    setColumnCount(1);
    setRootIsDecorated(true);
    // Every node is a line of text in the tree's font: each row as high as
    // the first, which Qt then measures alone rather than every row, again
    // and again while it sizes the column to the nodes.
    setUniformRowHeights(true);
    setSortingEnabled(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setDragDropMode(QAbstractItemView::NoDragDrop);
    setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    setContextMenuPolicy(Qt::NoContextMenu);
    setTextElideMode(Qt::ElideNone);
    // A stretched last section ignores its resize mode, and the only column is the last one.
    // Unstretched, it grows to the widest node and a long label can be scrolled to.
    header()->setStretchLastSection(false);
    header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    showSelection(false);
}

QTreeWidgetItem *TTreeView::selectedNode() const
{
    const QList<QTreeWidgetItem *> items = selectedItems();
    return items.isEmpty() ? nullptr : items.first();
}

QRect TTreeView::labelRect(const QTreeWidgetItem *item) const
{
    // The cell can reach past the text, so the width is taken from the text: an advance of 40
    // pixels gives 40 + 2 * 3 + 2 = 48.
    const QRect cell = visualItemRect(item);
    const int width = fontMetrics().horizontalAdvance(item->text(0)) + 2 * labelMargin + 2;
    return QRect(cell.left(), cell.top(), width, cell.height());
}

void TTreeView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->accept();
        return;
    }
    m_leftPressed = true;
    m_afterDoubleClick = false;
    QTreeWidgetItem *item = itemAt(event->position().toPoint());
    // Kept until the release, so that Qt is given the release only of a press it was given.
    m_pressWentToTree = item && labelRect(item).contains(event->position().toPoint());
    if (m_pressWentToTree) {
        QTreeWidget::mousePressEvent(event);
    } else {
        // Qt's handler would change the selection, so it is left out here. The tree still takes
        // the focus, and focusInEvent() then shows the highlight.
        setFocus(Qt::MouseFocusReason);
        event->accept();
    }
}

void TTreeView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_leftPressed) {
        event->accept();
        return;
    }
    m_leftPressed = false;
    if (m_pressWentToTree)
        QTreeWidget::mouseReleaseEvent(event);
    // A left press dragged out of the viewport before the release gives no click.
    const bool inside = viewport()->rect().contains(event->position().toPoint());
    if (inside && !m_afterDoubleClick)
        emit clicked();
    m_afterDoubleClick = false;
}

// The second press of a double click is no new click.
void TTreeView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // A double click arrives as press, release, double click, release. The first release has
    // already reported the click; the flag set here silences the second. Qt's own handler is not
    // called, so its double-click actions, such as expanding the node, do not happen.
    if (event->button() == Qt::LeftButton) {
        m_leftPressed = true;
        m_afterDoubleClick = true;
        m_pressWentToTree = false;
    }
    event->accept();
}

void TTreeView::focusInEvent(QFocusEvent *event)
{
    QTreeWidget::focusInEvent(event);
    showSelection(true);
    update(); // the focus frame
}

void TTreeView::focusOutEvent(QFocusEvent *event)
{
    QTreeWidget::focusOutEvent(event);
    // The label editor is part of the tree.
    if (!isAncestorOf(QApplication::focusWidget()))
        showSelection(false);
    update(); // the focus frame
}

bool TTreeView::event(QEvent *event)
{
    // The frame is painted after the base class so that it lies on top. Paint events of the
    // viewport come through viewportEvent() instead, which is why the focus handlers update the
    // tree itself.
    const bool handled = QTreeWidget::event(event);
    if (event->type() == QEvent::Paint)
        FocusFrame::paint(this);
    return handled;
}

// Hides the highlight by giving selected rows the colours of unselected ones: Base behind, Text in
// front.
void TTreeView::showSelection(bool shown)
{
    QPalette colours = palette();
    // Read from the application, since the tree's own palette may already hold the hiding colours.
    const QPalette standard = QApplication::palette(this);
    // Both groups are set, or the highlight would change back when the window gains or loses
    // activation.
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        colours.setColor(group, QPalette::Highlight,
                         shown ? standard.color(group, QPalette::Highlight)
                               : standard.color(group, QPalette::Base));
        colours.setColor(group, QPalette::HighlightedText,
                         shown ? standard.color(group, QPalette::HighlightedText)
                               : standard.color(group, QPalette::Text));
    }
    setPalette(colours);
}

bool TTreeView::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto help = static_cast<QHelpEvent *>(event);
        QTreeWidgetItem *item = itemAt(help->pos());
        // In a viewport 100 wide, a label starting at 20 and 98 wide has its right edge at 117, so
        // the tip shows.
        if (item && labelRect(item).right() > viewport()->width())
            QToolTip::showText(help->globalPos(), item->text(0), viewport());
        else
            QToolTip::hideText();
        return true;
    }
    return QTreeWidget::viewportEvent(event);
}

// Dotted lines join the nodes at the root, whatever the style draws.
void TTreeView::drawBranches(QPainter *painter, const QRect &rect, const QModelIndex &index) const
{
    QTreeWidget::drawBranches(painter, rect, index);
    if (index.parent().isValid())
        return;
    painter->save();
    painter->setPen(QPen(palette().color(QPalette::Mid), 1, Qt::DotLine));
    // With an indentation of 20 and a left edge of 0, the upright runs at 10 and the branch from
    // 10 to 18.
    const int x = rect.left() + indentation() / 2;
    const int y = rect.center().y();
    const bool first = index.row() == 0;
    const bool last = index.row() == model()->rowCount() - 1;
    // The upright starts at the middle of the first root row and ends at the middle of the last,
    // so it never sticks out beyond the end nodes.
    painter->drawLine(x, first ? y : rect.top(), x, last ? y : rect.bottom());
    painter->drawLine(x, y, rect.left() + indentation() - 2, y);
    painter->restore();
}
