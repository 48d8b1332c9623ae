#pragma once

#include <QAbstractButton>
#include <QString>
#include <QUrl>

class QEnterEvent;
class QEvent;
class QKeyEvent;
class QPaintEvent;

// A text link in the palette's link colour that opens `url` in the user's browser. Its text is
// plain text on one line, elided when the room is short; underlined under the mouse and darker
// while pressed. Clicked by mouse, Space, Return or Enter; its tooltip is the address. A user
// name or password in `url` is dropped: it is neither shown nor handed to the browser.
class LinkButton : public QAbstractButton
{
    Q_OBJECT
    Q_PROPERTY(QUrl url READ url CONSTANT)
public:
    LinkButton(const QString &text, const QUrl &url, QWidget *parent = nullptr);

    QUrl url() const { return m_url; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    static constexpr int textMargin = 1; // points around the text, room for the focus frame

    QUrl m_url;
    bool m_hovered = false;
};
