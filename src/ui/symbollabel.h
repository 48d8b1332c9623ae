#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

class QLabel;
class SymbolView;

// A symbol followed by a text, both in one colour, the way the window labels a status.
class SymbolLabel : public QWidget
{
    Q_OBJECT
public:
    SymbolLabel(const QString &symbol, const QString &text, const QFont &font, const QColor &color,
                QWidget *parent = nullptr);

    QString symbol() const;
    QString text() const;
    // Both repaint only when the value differs from the current one.
    void setSymbol(const QString &symbol);
    void setText(const QString &text);
    void setWordWrap(bool wrap);
    QLabel *textLabel() const { return m_text; }

private:
    SymbolView *m_icon;
    QLabel *m_text;
};
