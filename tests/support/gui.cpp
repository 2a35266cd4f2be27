#include "gui.h"

#include "errordisplay.h"

#include <QAbstractButton>
#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

BoxAnswers::BoxAnswers(QMessageBox::StandardButton answer)
    : m_answer(answer)
{
    ErrorDisplay::setBoxRunner([this](QMessageBox &box) { return this->answer(box); });
}

BoxAnswers::~BoxAnswers()
{
    ErrorDisplay::setBoxRunner(nullptr);
}

QStringList BoxAnswers::texts() const
{
    QStringList result;
    for (const Box &box : boxes)
        result << box.text;
    return result;
}

int BoxAnswers::answer(QMessageBox &box)
{
    // The font its text is drawn in, which may differ from the box's own.
    const auto label = box.findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
    QStringList captions;
    for (QAbstractButton *button : box.buttons())
        captions << button->text();
    boxes << Box{box.text(),
                 box.windowTitle(),
                 box.icon(),
                 box.standardButton(box.defaultButton()),
                 label ? label->font() : box.font(),
                 captions};
    // Shown for real, so that the focus leaves the window and comes back as
    // it does for a user.
    box.setWindowModality(Qt::ApplicationModal);
    box.show();
    if (!QTest::qWaitForWindowActive(&box))
        qWarning("the message box never became active");
    const QMessageBox::StandardButton answer = m_next.isEmpty() ? m_answer : m_next.takeFirst();
    QAbstractButton *button = box.button(answer);
    if (!button)
        qFatal("the message box has no button %d", int(answer));
    button->click();
    return answer;
}

namespace {

class ActivationWatch : public QObject
{
public:
    ActivationWatch(QWidget *window, std::function<void()> action)
        : QObject(window)
        , m_action(std::move(action))
    {
        window->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::WindowActivate) {
            watched->removeEventFilter(this);
            // After the activation has been handled, with the focus in place.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    m_action();
                    deleteLater();
                },
                Qt::QueuedConnection);
        }
        return false;
    }

private:
    std::function<void()> m_action;
};

} // namespace

void whenActive(QWidget *window, std::function<void()> action)
{
    new ActivationWatch(window, std::move(action));
}

bool runsUnderWine()
{
#ifdef Q_OS_WIN
    // Wine's own ntdll has a function that Windows' does not.
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
#else
    return false;
#endif
}
