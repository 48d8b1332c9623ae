#pragma once

#include <QImage>
#include <QString>
#include <QStringList>
#include <QWidget>

// The square product mark: "DuoProduct.png" from the resource folder when it loads, else the
// phone symbol inset by 0.2 x size. Accessible as "iPhone Duo".
class DuoMark : public QWidget
{
    Q_OBJECT
public:
    static constexpr qreal defaultSize = 60;
    static constexpr qreal symbolInset = 0.2; // of the size, on every side

    // Loads the picture found by picturePath(), once.
    explicit DuoMark(qreal size = defaultSize, QWidget *parent = nullptr);
    // Loads the picture from `picture` instead; a path that does not load gives the symbol.
    DuoMark(qreal size, const QString &picture, QWidget *parent = nullptr);

    qreal markSize() const { return m_size; }
    bool showsPicture() const { return !m_picture.isNull(); }

    // Where the picture is looked for, in this order: the macOS bundle's Resources folder,
    // the folder of the executable, the installed data folder relative to it
    // (bin/../share/abholscout), "abholscout" in each data directory, then the application's
    // data folders.
    static QStringList pictureCandidates();
    // The first candidate that exists, or an empty text.
    static QString picturePath();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    qreal m_size;
    QImage m_picture;
};
