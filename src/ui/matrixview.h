#pragma once

#include <QFrame>
#include <QString>

class Radar;

// The availability matrix: a header of colour groups and sizes that stays put while the store
// rows scroll vertically, and moves with them when the whole matrix scrolls horizontally.
class MatrixView : public QFrame
{
    Q_OBJECT
public:
    explicit MatrixView(Radar &radar, QWidget *parent = nullptr);
    ~MatrixView() override;

    void setSearch(const QString &search);
    void setOnlyAvailable(bool onlyAvailable);
    QString search() const;
    bool onlyAvailable() const;

private:
    struct Private;
    Private *d;
};
