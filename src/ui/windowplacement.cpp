#include "ui/windowplacement.h"

#include "ui/style.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QObject>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace {

QSize frameSize(const QMargins &frame)
{
    return {frame.left() + frame.right(), frame.top() + frame.bottom()};
}

QSize fitted(QSize wanted, const QRect &available, const QMargins &frame)
{
    return wanted.boundedTo(available.size() - frameSize(frame)).expandedTo(QSize(1, 1));
}

// One axis of cascaded(): the start and length of the window on it.
struct Span
{
    int start;
    int length;
};

Span cascadeAxis(int activeStart, int length, int minimum, int areaStart, int areaEnd,
                 int frameBefore, int frameAfter)
{
    const int start = activeStart + WindowPlacement::cascadeStep;
    const int room = areaEnd - frameAfter - start; // what lies between start and the edge
    if (room >= length)
        return {start, length};
    if (room >= minimum)
        return {start, room};
    // Back to the beginning of the screen; one step in if the active window is already there
    // and the screen has room for that, else (a screen no larger than the minimum) there.
    int again = areaStart + frameBefore;
    if (again == activeStart && areaEnd - frameAfter - start >= minimum)
        again = start;
    return {again, std::clamp(areaEnd - frameAfter - again, 1, length)};
}

QMargins frameOf(const QWidget *window)
{
    if (!window)
        return {};
    const QWindow *handle = window->windowHandle();
    return handle ? handle->frameMargins() : QMargins();
}

// Places a window again once the window manager has framed it, if the frame differs from the
// one assumed; gone after the first look at a frame or a move or resize by someone else.
class Refit : public QObject
{
public:
    Refit(QWidget *window, QWidget *content, QMargins assumed, QRect placed)
        : QObject(window), m_window(window), m_content(content), m_assumed(assumed),
          m_placed(placed)
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // The window manager frames the window when it maps it; which of these comes first
        // after that differs between window managers.
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::WindowActivate:
        case QEvent::Paint:
            break;
        default:
            return false;
        }
        const QMargins frame = frameOf(m_window);
        if (frame.isNull())
            return false; // not framed yet
        m_window->removeEventFilter(this);
        deleteLater();
        // Moved or resized by the window manager's framing only: the size is as set.
        if (frame != m_assumed && m_window->size() == m_placed.size()) {
            const QRect available = m_window->screen()->availableGeometry();
            const QSize minimum = WindowPlacement::minimumSize(available, frame);
            m_content->setMinimumSize(minimum);
            m_window->setMinimumSize(minimum);
            // The same place, shifted where the real frame would leave the screen.
            QRect fit = m_placed;
            fit.setSize(fitted(fit.size(), available, frame));
            fit.moveLeft(std::clamp(fit.left(), available.left() + frame.left(),
                                    available.right() - frame.right() - fit.width() + 1));
            fit.moveTop(std::clamp(fit.top(), available.top() + frame.top(),
                                   available.bottom() - frame.bottom() - fit.height() + 1));
            m_window->setGeometry(fit);
        }
        return false;
    }

private:
    QWidget *m_window;
    QWidget *m_content;
    QMargins m_assumed;
    QRect m_placed;
};

} // namespace

namespace WindowPlacement {

QSize minimumSize(const QRect &available, const QMargins &frame)
{
    return fitted(QSize(Style::minimumWidth, Style::minimumHeight), available, frame);
}

QRect first(const QRect &available, const QMargins &frame)
{
    const QSize size = fitted(QSize(Style::defaultWidth, Style::defaultHeight), available, frame);
    const QSize outer = size + frameSize(frame);
    const QPoint topLeft =
        available.topLeft() +
        QPoint((available.width() - outer.width()) / 2, (available.height() - outer.height()) / 2) +
        QPoint(frame.left(), frame.top());
    return {topLeft, size};
}

QRect cascaded(const QRect &active, const QRect &available, const QMargins &frame)
{
    const QSize size = fitted(QSize(Style::defaultWidth, Style::defaultHeight), available, frame);
    const QSize minimum = minimumSize(available, frame);
    const Span x = cascadeAxis(active.left(), size.width(), minimum.width(), available.left(),
                               available.left() + available.width(), frame.left(), frame.right());
    const Span y = cascadeAxis(active.top(), size.height(), minimum.height(), available.top(),
                               available.top() + available.height(), frame.top(), frame.bottom());
    return {x.start, y.start, x.length, y.length};
}

void place(QWidget *window, QWidget *content, const QWidget *active)
{
    QScreen *screen = active ? active->screen() : nullptr;
    if (!screen)
        screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect available = screen->availableGeometry();

    window->winId(); // the native window, so that a platform that knows its frame can say it
    QMargins frame = frameOf(window);
    if (frame.isNull())
        frame = frameOf(active);
    if (frame.isNull()) {
        // Any framed window of the application tells the window manager's frame.
        for (const QWidget *other : QApplication::topLevelWidgets()) {
            if (other != window && other->isVisible() && !frameOf(other).isNull()) {
                frame = frameOf(other);
                break;
            }
        }
    }

    const QRect geometry =
        active ? cascaded(active->geometry(), available, frame) : first(available, frame);
    const QSize minimum = minimumSize(available, frame);
    content->setMinimumSize(minimum);
    window->setMinimumSize(minimum);
    window->setGeometry(geometry);
    new Refit(window, content, frame, geometry);
}

} // namespace WindowPlacement
