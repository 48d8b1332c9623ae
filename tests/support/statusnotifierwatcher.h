#pragma once

#include <QDBusContext>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <memory>

// A stand-in for the desktop's tray on a bus of the test's own: serves
// org.kde.StatusNotifierWatcher (with a host registered, so that apps show their item to it),
// records the items that register, and reads and drives an item as a tray would: its
// properties, Activate, and the entries of its menu over com.canonical.dbusmenu.
class StatusNotifierWatcher : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ registeredItems)
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
public:
    struct Pixmap
    {
        int width = 0;
        int height = 0;
        QByteArray argb; // ARGB32 in network byte order, as the item sends it
    };
    struct ToolTip
    {
        QString iconName;
        QList<Pixmap> pixmaps;
        QString title;
        QString description;
    };
    struct MenuEntry
    {
        int id = 0;
        QString label;
        QString type;    // "separator" or empty
        int toggle = -1; // toggle-state: 1 on, 0 off, -1 not a toggle
        bool enabled = true;
    };

    explicit StatusNotifierWatcher(const QString &address, QObject *parent = nullptr);
    ~StatusNotifierWatcher() override;

    // Takes org.kde.StatusNotifierWatcher; false when that fails.
    bool registerService();

    // From now on holds every call made to the watcher without an answer, as a tray that hangs
    // would (its introspection aside), until answerHeld().
    void holdCalls();
    // How many calls are held now.
    int heldCalls() const;
    // Serves calls at once again, and answers every held one as it would have been answered.
    void answerHeld();

    // Every registration, in order: the service the item gave (the bus name to reach it at),
    // the sender's unique name and the sender's process.
    struct Registration
    {
        QString service;
        QString sender;
        qint64 pid = 0;
    };
    const QList<Registration> &registrations() const { return m_registrations; }

    // Reading and driving an item at its bus name (and /StatusNotifierItem).
    QVariant itemProperty(const QString &item, const QString &name) const;
    ToolTip toolTip(const QString &item) const;
    QList<Pixmap> iconPixmap(const QString &item) const;
    bool activate(const QString &item, int x = 0, int y = 0) const;
    // The entries of the item's menu (the top level), and a click on one.
    QList<MenuEntry> menu(const QString &item) const;
    bool click(const QString &item, int entryId) const;

    // The well-known names that `sender` owns on the bus now.
    QStringList namesOf(const QString &sender) const;

    QStringList registeredItems() const;
    bool hostRegistered() const { return true; }
    int protocolVersion() const { return 0; }

public Q_SLOTS:
    Q_SCRIPTABLE void RegisterStatusNotifierItem(const QString &service);
    Q_SCRIPTABLE void RegisterStatusNotifierHost(const QString &service);

Q_SIGNALS:
    Q_SCRIPTABLE void StatusNotifierItemRegistered(const QString &service);
    Q_SCRIPTABLE void StatusNotifierItemUnregistered(const QString &service);
    Q_SCRIPTABLE void StatusNotifierHostRegistered();

private:
    class HeldCalls;

    QString menuPath(const QString &item) const;
    void record(const QString &service, const QString &sender);

    QString m_connectionName;
    QList<Registration> m_registrations;
    std::unique_ptr<HeldCalls> m_held;
};
