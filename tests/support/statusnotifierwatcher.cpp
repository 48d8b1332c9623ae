/*
 * Plays the tray's side of the StatusNotifierItem protocol on one named bus connection, which each
 * method looks up again by m_connectionName. Registrations arrive through the exported slot, or
 * through answerHeld() for calls kept back by holdCalls(), and both ways end in record(). Reading
 * and driving go the other way, as blocking calls from here to the item: itemProperty() fetches
 * one property, and toolTip(), iconPixmap() and menuPath() build on it. The constructor exports
 * the object; registerService() must follow before apps can find it by its well-known name.
 */
#include "support/statusnotifierwatcher.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QDateTime>
#include <QMutex>
#include <QMutexLocker>

namespace {

const QString watcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString watcherPath = QStringLiteral("/StatusNotifierWatcher");
const QString itemPath = QStringLiteral("/StatusNotifierItem");
const QString itemInterface = QStringLiteral("org.kde.StatusNotifierItem");
const QString menuInterface = QStringLiteral("com.canonical.dbusmenu");

// Reads an array of (width, height, bytes) structures. It advances the caller's argument, so
// toolTip() can call it in the middle of a structure and go on reading the fields behind the
// array.
QList<StatusNotifierWatcher::Pixmap> readPixmaps(const QDBusArgument &argument)
{
    QList<StatusNotifierWatcher::Pixmap> pixmaps;
    argument.beginArray();
    while (!argument.atEnd()) {
        StatusNotifierWatcher::Pixmap pixmap;
        argument.beginStructure();
        argument >> pixmap.width >> pixmap.height >> pixmap.argb;
        argument.endStructure();
        pixmaps.append(pixmap);
    }
    argument.endArray();
    return pixmaps;
}

// One node of a dbusmenu layout, (ia{sv}av): its children are variants holding nodes.
void readChildren(const QDBusArgument &argument, QList<StatusNotifierWatcher::MenuEntry> *entries)
{
    int id = 0;
    QVariantMap properties;
    // The root's own id and properties are read only to move the cursor on to its array of
    // children.
    argument.beginStructure();
    argument >> id >> properties;
    argument.beginArray();
    while (!argument.atEnd()) {
        QDBusVariant child;
        argument >> child;
        // QtDBus leaves a structure inside a variant undecoded, as a QDBusArgument that has to be
        // taken apart by hand.
        const QDBusArgument node = child.variant().value<QDBusArgument>();
        int childId = 0;
        QVariantMap childProperties;
        node.beginStructure();
        node >> childId >> childProperties;
        // Leaves the child's own array of children unread, so submenus do not appear in the
        // entries.
        node.endStructure();
        StatusNotifierWatcher::MenuEntry entry;
        entry.id = childId;
        entry.label = childProperties.value(QStringLiteral("label")).toString();
        entry.type = childProperties.value(QStringLiteral("type")).toString();
        // An item may leave out a property that has its default value, so a missing "enabled"
        // counts as true.
        entry.enabled = childProperties.value(QStringLiteral("enabled"), true).toBool();
        // The toggle state counts only beside a toggle-type: without one the entry keeps -1, with
        // one and no state it gets 0, and with state 1 it gets 1.
        if (childProperties.contains(QStringLiteral("toggle-type")))
            entry.toggle = childProperties.value(QStringLiteral("toggle-state"), 0).toInt();
        entries->append(entry);
    }
    argument.endArray();
    argument.endStructure();
}

} // namespace

// The watcher's path while calls are held: each call is kept unanswered, and only its
// introspection is served (so that a caller that introspects first gets as far as its call).
class StatusNotifierWatcher::HeldCalls : public QDBusVirtualObject
{
public:
    QString introspect(const QString &) const override
    {
        return QStringLiteral(
            "<interface name=\"org.kde.StatusNotifierWatcher\">"
            "<property name=\"RegisteredStatusNotifierItems\" type=\"as\" access=\"read\"/>"
            "<property name=\"IsStatusNotifierHostRegistered\" type=\"b\" access=\"read\"/>"
            "<property name=\"ProtocolVersion\" type=\"i\" access=\"read\"/>"
            "<method name=\"RegisterStatusNotifierItem\">"
            "<arg name=\"service\" type=\"s\" direction=\"in\"/></method>"
            "<method name=\"RegisterStatusNotifierHost\">"
            "<arg name=\"service\" type=\"s\" direction=\"in\"/></method>"
            "</interface>");
    }
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &) override
    {
        // False hands the call back to QtDBus, which answers it with the text of introspect().
        // True below marks a call as dealt with, so that no reply goes out for it, property reads
        // included.
        if (message.interface() == u"org.freedesktop.DBus.Introspectable")
            return false;
        const QMutexLocker locker(&mutex);
        // The stored message keeps its sender and serial, which is what lets answerHeld() create a
        // matching reply later.
        held.append(message);
        return true;
    }

    mutable QMutex mutex;
    // Read and changed only with the mutex locked.
    QList<QDBusMessage> held;
};

// The object's address in hexadecimal goes into the connection name, so two watchers alive at once
// do not share a connection: one at 0x5f20 gets "status-notifier-watcher-5f20".
StatusNotifierWatcher::StatusNotifierWatcher(const QString &address, QObject *parent)
    : QObject(parent),
      m_connectionName(QStringLiteral("status-notifier-watcher-%1").arg(quintptr(this), 0, 16))
{
    QDBusConnection bus = QDBusConnection::connectToBus(address, m_connectionName);
    // Exports just the scriptable slots and signals and the properties. The name is not taken yet,
    // so a test can start an app before the tray appears.
    bus.registerObject(watcherPath, this, QDBusConnection::ExportScriptableContents);
}

StatusNotifierWatcher::~StatusNotifierWatcher()
{
    // The path is given up while m_held still exists, since members are destroyed only after this
    // body. Disconnecting by name then closes the connection, which QtDBus would otherwise keep.
    QDBusConnection(m_connectionName).unregisterObject(watcherPath);
    QDBusConnection::disconnectFromBus(m_connectionName);
}

bool StatusNotifierWatcher::registerService()
{
    return QDBusConnection(m_connectionName).registerService(watcherService);
}

void StatusNotifierWatcher::holdCalls()
{
    // A second call changes nothing, so calls that are already held stay in the list.
    if (m_held)
        return;
    QDBusConnection bus(m_connectionName);
    // A path serves one object at a time, so this one has to leave before the virtual object can
    // take its place.
    bus.unregisterObject(watcherPath);
    m_held = std::make_unique<HeldCalls>();
    bus.registerVirtualObject(watcherPath, m_held.get());
}

int StatusNotifierWatcher::heldCalls() const
{
    if (!m_held)
        return 0;
    const QMutexLocker locker(&m_held->mutex);
    return int(m_held->held.size());
}

// Held calls never reached the slots and properties, so their replies are put together here by
// hand, in order of arrival. Without holdCalls() before it, this does nothing.
void StatusNotifierWatcher::answerHeld()
{
    if (!m_held)
        return;
    QDBusConnection bus(m_connectionName);
    // Served again before the answers go out, so that what a caller does next finds the watcher.
    bus.unregisterObject(watcherPath);
    bus.registerObject(watcherPath, this, QDBusConnection::ExportScriptableContents);
    QList<QDBusMessage> held;
    {
        // The inner block releases the lock before m_held.reset() destroys the mutex. The calls
        // are moved out first because they have to outlive HeldCalls.
        const QMutexLocker locker(&m_held->mutex);
        held.swap(m_held->held);
    }
    m_held.reset();
    for (const QDBusMessage &call : std::as_const(held)) {
        const QList<QVariant> arguments = call.arguments();
        QDBusMessage reply;
        // The arguments of Get are the interface and the property name. The name is looked up as a
        // Qt property of this object, and the value goes back wrapped in a variant, as Get
        // requires.
        if (call.member() == u"Get" && arguments.size() == 2) {
            const QVariant value = property(arguments.at(1).toString().toLatin1().constData());
            reply = call.createReply(QVariant::fromValue(QDBusVariant(value)));
        } else if (call.member() == u"GetAll") {
            QVariantMap all;
            for (const char *name : {"RegisteredStatusNotifierItems",
                                     "IsStatusNotifierHostRegistered", "ProtocolVersion"})
                all.insert(QString::fromLatin1(name), property(name));
            reply = call.createReply(all);
        } else if (call.member() == u"RegisterStatusNotifierItem" && arguments.size() == 1) {
            // The sender comes from the stored message, because message() is valid only while
            // QtDBus is delivering a call to a slot.
            record(arguments.first().toString(), call.service());
            reply = call.createReply();
        } else if (call.member() == u"RegisterStatusNotifierHost") {
            reply = call.createReply();
        } else {
            // Other members, and known ones with a wrong number of arguments, get an error, so
            // that the caller does not wait for its timeout.
            reply = call.createErrorReply(QDBusError::UnknownMethod, call.member());
        }
        bus.send(reply);
    }
}

// Lists services in order of registration; one that registers twice is listed twice.
QStringList StatusNotifierWatcher::registeredItems() const
{
    QStringList items;
    for (const Registration &registration : m_registrations)
        items.append(registration.service);
    return items;
}

void StatusNotifierWatcher::RegisterStatusNotifierItem(const QString &service)
{
    record(service, message().service());
}

// Asks the bus for the sender's process id, which becomes 0 if the sender has already gone. The
// registration is stored before the signal goes out, so a listener that reads the list finds the
// new entry.
void StatusNotifierWatcher::record(const QString &service, const QString &sender)
{
    const QDBusConnection bus(m_connectionName);
    Registration registration{service, sender, 0};
    registration.pid = bus.interface()->servicePid(registration.sender).value();
    m_registrations.append(registration);
    Q_EMIT StatusNotifierItemRegistered(service);
}

QStringList StatusNotifierWatcher::namesOf(const QString &sender) const
{
    const QDBusConnection bus(m_connectionName);
    QStringList names;
    for (const QString &name : bus.interface()->registeredServiceNames().value()) {
        // Names starting with a colon are the unique names of connections. Of ":1.7" and
        // "org.example.App", both owned by ":1.7", only the second is returned.
        if (!name.startsWith(u':') && bus.interface()->serviceOwner(name).value() == sender)
            names.append(name);
    }
    return names;
}

// Nothing to record, since hostRegistered() is true from the start.
void StatusNotifierWatcher::RegisterStatusNotifierHost(const QString &) {}

// Returns an invalid variant on an error, a timeout after 5 seconds or an empty reply. The wait
// runs no event loop, so an item served by the calling thread on another connection could not
// answer.
QVariant StatusNotifierWatcher::itemProperty(const QString &item, const QString &name) const
{
    QDBusMessage get = QDBusMessage::createMethodCall(
        item, itemPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << itemInterface << name;
    const QDBusMessage reply = QDBusConnection(m_connectionName).call(get, QDBus::Block, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return reply.arguments().first().value<QDBusVariant>().variant();
}

StatusNotifierWatcher::ToolTip StatusNotifierWatcher::toolTip(const QString &item) const
{
    ToolTip tip;
    const QVariant value = itemProperty(item, QStringLiteral("ToolTip"));
    // Also covers a failed read: an invalid variant does not convert, and the tip stays empty.
    if (!value.canConvert<QDBusArgument>())
        return tip;
    const QDBusArgument argument = value.value<QDBusArgument>();
    argument.beginStructure();
    // The order of the reads is the wire format: icon name, pixmaps, title, description.
    argument >> tip.iconName;
    tip.pixmaps = readPixmaps(argument);
    argument >> tip.title >> tip.description;
    argument.endStructure();
    return tip;
}

QList<StatusNotifierWatcher::Pixmap> StatusNotifierWatcher::iconPixmap(const QString &item) const
{
    const QVariant value = itemProperty(item, QStringLiteral("IconPixmap"));
    if (!value.canConvert<QDBusArgument>())
        return {};
    return readPixmaps(value.value<QDBusArgument>());
}

// True means that the item replied without an error, not that a window appeared.
bool StatusNotifierWatcher::activate(const QString &item, int x, int y) const
{
    QDBusMessage call =
        QDBusMessage::createMethodCall(item, itemPath, itemInterface, QStringLiteral("Activate"));
    call << x << y;
    return QDBusConnection(m_connectionName).call(call, QDBus::Block, 5000).type() ==
           QDBusMessage::ReplyMessage;
}

// Empty when the item has no Menu property or it is not an object path.
QString StatusNotifierWatcher::menuPath(const QString &item) const
{
    return itemProperty(item, QStringLiteral("Menu")).value<QDBusObjectPath>().path();
}

QList<StatusNotifierWatcher::MenuEntry> StatusNotifierWatcher::menu(const QString &item) const
{
    const QString path = menuPath(item);
    if (path.isEmpty())
        return {};
    const QDBusConnection bus(m_connectionName);
    // A tray asks the menu to get ready before it shows it.
    QDBusMessage aboutToShow =
        QDBusMessage::createMethodCall(item, path, menuInterface, QStringLiteral("AboutToShow"));
    aboutToShow << 0;
    // The reply is not looked at, so an item that answers AboutToShow with an error still has its
    // layout read.
    bus.call(aboutToShow, QDBus::Block, 5000);
    QDBusMessage layout =
        QDBusMessage::createMethodCall(item, path, menuInterface, QStringLiteral("GetLayout"));
    // Parent 0 is the root, depth 1 asks for its direct children only, and the empty list asks for
    // all properties.
    layout << 0 << 1 << QStringList();
    const QDBusMessage reply = bus.call(layout, QDBus::Block, 5000);
    // The reply holds a revision number and then the layout, so the root node is argument 1.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() < 2)
        return {};
    QList<MenuEntry> entries;
    readChildren(reply.arguments().at(1).value<QDBusArgument>(), &entries);
    return entries;
}

bool StatusNotifierWatcher::click(const QString &item, int entryId) const
{
    const QString path = menuPath(item);
    QDBusMessage event =
        QDBusMessage::createMethodCall(item, path, menuInterface, QStringLiteral("Event"));
    // The protocol wants id, event name, a variant with data and an unsigned timestamp. The types
    // make up the call's signature, hence the explicit uint. The id is one that menu() returned.
    event << entryId << QStringLiteral("clicked") << QVariant::fromValue(QDBusVariant(0))
          << uint(QDateTime::currentSecsSinceEpoch());
    return QDBusConnection(m_connectionName).call(event, QDBus::Block, 5000).type() ==
           QDBusMessage::ReplyMessage;
}
