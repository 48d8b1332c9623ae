#pragma once

#include <QWidget>

// The square product mark: "DuoProduct.png" from the resource folder when it loads, else the
// phone symbol inset by 0.2 x size. Accessible as "iPhone Duo".
class DuoMark : public QWidget
{
    Q_OBJECT
public:
    explicit DuoMark(qreal size = 60, QWidget *parent = nullptr);

    qreal markSize() const { return m_size; }
    bool showsPicture() const { return !m_picture.isNull(); }

    // Where the picture is looked for: the app's resource folder (macOS bundle Resources,
    // the installed data folder, or next to the executable).
    static QString picturePath();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    qreal m_size;
    QImage m_picture;
};
