#pragma once

#include <QString>
#include <QWidget>

class QLabel;

// One status tile: a large value over a caption at the leading edge, a blue symbol at the
// trailing edge, inset by 17 on a white rounded rectangle. Tiles share their row's width
// equally. The texts are shown verbatim; setting a text equal to the current one repaints
// nothing.
class MetricTile : public QWidget
{
    Q_OBJECT
public:
    static constexpr int padding = 17;
    static constexpr int radius = 16;
    static constexpr int textSpacing = 5;

    MetricTile(const QString &value, const QString &title, const QString &symbol,
               QWidget *parent = nullptr);

    QString value() const;
    QString title() const;
    QString symbol() const { return m_symbol; }

    void setValue(const QString &value);
    void setTitle(const QString &title);
    void setSymbol(const QString &symbol);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void updateAccessibleName();

    QLabel *m_value;
    QLabel *m_title;
    QWidget *m_symbolBox; // the symbol's square, painted by paintEvent
    QString m_symbol;
};
