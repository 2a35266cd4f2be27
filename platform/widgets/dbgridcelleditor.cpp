#include "dbgridcelleditor.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>

#include <limits>

TDBGrid::CellEditorDelegate::CellEditorDelegate(TDBGrid *grid)
    : QStyledItemDelegate(grid)
    , m_grid(grid)
{
}

QWidget *TDBGrid::CellEditorDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &,
                                                   const QModelIndex &index) const
{
    auto editor = new QLineEdit(parent);
    // QLineEdit cuts a text at 32767 characters by default, which a cell
    // opened and left untouched would then write back.
    editor->setMaxLength(std::numeric_limits<int>::max());
    editor->setFrame(false);
    editor->setReadOnly(!m_grid->canChange(index));
    editor->setAccessibleName(index.model()->headerData(index.column(), Qt::Horizontal).toString());
    connect(editor, &QLineEdit::textEdited, m_grid, &TDBGrid::editorChanged);
    return editor;
}

// Only when the editor opens: later notices about the row must not
// overwrite what the user is typing.
void TDBGrid::CellEditorDelegate::setEditorData(QWidget *widget, const QModelIndex &index) const
{
    auto editor = static_cast<QLineEdit *>(widget);
    if (editor->property("loaded").toBool())
        return;
    editor->setProperty("loaded", true);
    editor->setText(index.data(Qt::EditRole).toString());
    editor->selectAll();
    m_grid->editorOpened(editor);
}

bool TDBGrid::CellEditorDelegate::eventFilter(QObject *object, QEvent *event)
{
    auto editor = qobject_cast<QLineEdit *>(object);
    if (!editor)
        return QStyledItemDelegate::eventFilter(object, event);
    if (event->type() == QEvent::KeyPress) {
        auto key = static_cast<QKeyEvent *>(event);
        switch (key->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Escape:
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
            m_grid->editorKey(key);
            return true;
        case Qt::Key_Backspace:
        case Qt::Key_Delete:
            if (editor->isReadOnly())
                m_grid->explainReadOnly();
            return false;
        default:
            if (editor->isReadOnly() && !key->text().isEmpty() && key->text()[0].isPrint())
                m_grid->explainReadOnly();
            return false;
        }
    }
    if (event->type() == QEvent::FocusOut) {
        // Another window coming up (a message box over the grid, say)
        // does not end the editing; only the focus moving on does.
        const auto reason = static_cast<QFocusEvent *>(event)->reason();
        if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason
            || QApplication::activeModalWidget())
            return false;
        for (QWidget *w = QApplication::focusWidget(); w; w = w->parentWidget()) {
            if (w == editor)
                return false;
        }
        if (m_grid->storeEditor())
            emit closeEditor(editor, NoHint);
        return false;
    }
    return QStyledItemDelegate::eventFilter(object, event);
}
