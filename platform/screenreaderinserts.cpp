#include "platform/screenreaderinserts.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QPointer>

namespace {

// Where Qt's bridge serves every accessible object, each at a path below it
// ending in the object's QAccessible::Id; "a11y" is its connection's name.
const QString kBridgePath = QStringLiteral("/org/a11y/atspi/accessible");
const QString kBridgeConnection = QStringLiteral("a11y");

// Stands in at the bridge's path: InsertText goes to the answer when it takes
// it, everything else to Qt's bridge unchanged.
class InsertAnswerer : public QDBusVirtualObject {
public:
    InsertAnswerer(QDBusVirtualObject *bridge, const ScreenReaderInsert &answer)
        : QDBusVirtualObject(bridge), m_bridge(bridge), m_answer(answer)
    {
    }

    QString introspect(const QString &path) const override { return m_bridge ? m_bridge->introspect(path) : QString(); }

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        if (message.interface() == QLatin1String("org.a11y.atspi.EditableText")
            && message.member() == QLatin1String("InsertText") && message.signature() == QLatin1String("isi")) {
            if (const std::optional<bool> done = answerInsert(message)) {
                connection.send(message.createReply(QVariant(*done)));
                return true;
            }
        }
        return m_bridge && m_bridge->handleMessage(message, connection);
    }

private:
    std::optional<bool> answerInsert(const QDBusMessage &message) const
    {
        const QString id = message.path().section(QLatin1Char('/'), -1);
        bool isId = false;
        const QAccessible::Id accessibleId = id.toUInt(&isId);
        QAccessibleInterface *target = isId ? QAccessible::accessibleInterface(accessibleId) : nullptr;
        if (!target)
            return std::nullopt;
        const QList<QVariant> args = message.arguments();
        QString text = args.at(1).toString();
        // The length counts what of the text is meant; it never adds to it.
        const int length = args.at(2).toInt();
        if (length >= 0 && length < text.size())
            text.truncate(length);
        return m_answer(target, args.at(0).toInt(), text);
    }

    QPointer<QDBusVirtualObject> m_bridge;
    ScreenReaderInsert m_answer;
};

// Puts the answerer in front of the bridge, once the bridge is on its bus.
void standIn(const ScreenReaderInsert &answer)
{
    QDBusConnection bus(kBridgeConnection);
    if (!bus.isConnected())
        return;
    QObject *served = bus.objectRegisteredAt(kBridgePath);
    auto *bridge = qobject_cast<QDBusVirtualObject *>(served);
    if (!bridge || dynamic_cast<InsertAnswerer *>(served))
        return;
    bus.unregisterObject(kBridgePath);
    auto *answerer = new InsertAnswerer(bridge, answer);
    if (!bus.registerVirtualObject(kBridgePath, answerer, QDBusConnection::SubPath)) {
        delete answerer;
        bus.registerVirtualObject(kBridgePath, bridge, QDBusConnection::SubPath);
    }
}

// The bridge goes on its bus just after it turns accessibility on.
class BridgeWatch : public QAccessible::ActivationObserver {
public:
    explicit BridgeWatch(ScreenReaderInsert answer) : m_answer(std::move(answer)) { }
    void accessibilityActiveChanged(bool active) override
    {
        if (active)
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [answer = m_answer] { standIn(answer); }, Qt::QueuedConnection);
    }

private:
    ScreenReaderInsert m_answer;
};

} // namespace

void answerScreenReaderInserts(ScreenReaderInsert answer)
{
    static BridgeWatch watch(answer);
    QAccessible::installActivationObserver(&watch);
    if (QAccessible::isActive())
        watch.accessibilityActiveChanged(true);
}
