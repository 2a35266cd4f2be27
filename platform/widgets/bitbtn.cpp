#include "bitbtn.h"

#include <QKeyEvent>
#include <QStyle>

TBitBtn::TBitBtn(TBitBtnKind kind, const QString &caption, QWidget *parent)
    : QPushButton(parent)
    , m_kind(kind)
{
    QString text = caption;
    QStyle::StandardPixmap picture = QStyle::SP_CustomBase;
    switch (kind) {
    case bkOK:
        m_modalResult = mrOk;
        picture = QStyle::SP_DialogOkButton;
        if (text.isEmpty())
            text = QStringLiteral("OK");
        break;
    case bkCancel:
        m_modalResult = mrCancel;
        picture = QStyle::SP_DialogCancelButton;
        if (text.isEmpty())
            text = QStringLiteral("Cancel");
        break;
    case bkHelp:
        // The platform's help picture may be a life ring; the kind's is a
        // question mark.
        picture = QStyle::SP_MessageBoxQuestion;
        if (text.isEmpty())
            text = QStringLiteral("Help");
        break;
    case bkCustom:
        break;
    }
    setText(text);
    if (picture != QStyle::SP_CustomBase)
        setIcon(style()->standardIcon(picture));
    // The window decides what Enter does; the frame follows the focus.
    setAutoDefault(true);
    setDefault(kind == bkOK);

    // Before any handler: the click hands the button's modal result to a
    // window that takes one.
    connect(this, &QPushButton::clicked, this, [this] {
        QWidget *form = window();
        if (m_modalResult != mrNone && form->metaObject()->indexOfProperty("modalResult") >= 0)
            form->setProperty("modalResult", m_modalResult);
    });
}

void TBitBtn::keyPressEvent(QKeyEvent *event)
{
    // Enter belongs to the window, which clicks this button when it has the focus.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->ignore();
        return;
    }
    QPushButton::keyPressEvent(event);
}
