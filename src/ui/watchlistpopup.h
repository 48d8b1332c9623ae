#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

class PushDelivery;
class PushTargetSection;
class QCheckBox;
class QMouseEvent;
class QPaintEvent;
class QPushButton;
class WatchList;

// The watch list as a popup: the switch "Benachrichtigen, wenn abholbar" with "Mit Ton" under
// it, the 8 variants under their colours and the 16 stores in display order, each group with
// "Alle" and "Keine". Every click is stored in the watch list at once, and the boxes follow changes
// made elsewhere (the popup of another window). Beside them, with a delivery of pushes, "Aufs
// Handy" (PushTargetSection): the push targets, kept in their own file, and their test. Tab moves
// through it, Space ticks, Escape closes it.
class WatchListPopup : public QWidget
{
    Q_OBJECT
public:
    // `pushes` (may be null: no "Aufs Handy") must outlive the popup; its test message leads to
    // `productPage`.
    explicit WatchListPopup(WatchList &watchList, PushDelivery *pushes = nullptr,
                            const QUrl &productPage = QUrl(), QWidget *parent = nullptr);

    // Shows the popup under `anchor`, right-aligned with it and kept on its screen, and gives the
    // switch the keyboard focus; the push targets are read again from their file.
    void popUp(QWidget *anchor);

    // "Aufs Handy"; null without a delivery of pushes.
    PushTargetSection *pushTargets() const { return m_pushTargets; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    struct Box
    {
        QCheckBox *box;
        QString id;
    };
    struct Group
    {
        QList<Box> boxes;
        bool stores; // false: variants
    };

    QWidget *buildGroupHeader(const QString &title, int group, QWidget *parent);
    QCheckBox *addBox(int group, const QString &id, const QString &text,
                      const QString &accessibleName, QWidget *parent);
    void setGroup(int group, bool watched);
    void showChoices();

    WatchList &m_watchList;
    QCheckBox *m_switch = nullptr;
    QCheckBox *m_sound = nullptr; // "Mit Ton"
    QList<QWidget *> m_choices;   // enabled while the switch is on
    QList<Group> m_groups;
    PushTargetSection *m_pushTargets = nullptr;
    QPointer<QWidget> m_anchor;
};
