#pragma once

#include <QTreeWidget>

// A node of a TTreeView. Blanks around its label widen it on screen and stay
// part of its text, but assistive technology reads the label without them.
class TreeNode : public QTreeWidgetItem
{
public:
    TreeNode(QTreeWidget *tree, const QString &text);

    QVariant data(int column, int role) const override;
};

// A tree whose click is the classic one: a press of the left button on a
// node's label selects that node, a press anywhere else keeps the selection,
// and the release inside the tree reports one click, whatever was pressed
// (a double click reports one, for its first press). Other buttons, keys and
// the scroll bars report nothing and leave the selection alone. The selected
// node is highlighted only while the tree has the focus, labels cut off by
// the tree's width show whole in a tool tip, and the selected label can be
// edited in place (F2, or a click on it). While it has the focus, a focus
// frame is drawn around it.
class TTreeView : public QTreeWidget
{
    Q_OBJECT
public:
    explicit TTreeView(QWidget *parent = nullptr);

    QTreeWidgetItem *selectedNode() const;
    // The area of the node's label, in viewport coordinates.
    QRect labelRect(const QTreeWidgetItem *item) const;

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    bool event(QEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void drawBranches(QPainter *painter, const QRect &rect,
                      const QModelIndex &index) const override;

private:
    void showSelection(bool shown);

    bool m_leftPressed = false;
    bool m_pressWentToTree = false;
    bool m_afterDoubleClick = false;
};
