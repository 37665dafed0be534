#include "PortalColorScheme.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QLoggingCategory>

namespace Tarnivex::Themes {

namespace {

Q_LOGGING_CATEGORY(lcPortal, "kestova.themes.portal")

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kNamespace = QStringLiteral("org.freedesktop.appearance");
const QString kKey = QStringLiteral("color-scheme");

// Read wraps the value in one more variant than ReadOne does; peel every layer.
bool ToScheme(QVariant value, uint& out)
{
    for (int depth = 0; depth < 4 && value.metaType() == QMetaType::fromType<QDBusVariant>(); ++depth)
        value = value.value<QDBusVariant>().variant();
    bool ok = false;
    const uint scheme = value.toUInt(&ok);
    if (!ok)
        return false;
    out = scheme;
    return true;
}

} // namespace

PortalColorScheme::PortalColorScheme(QDBusConnection bus, std::chrono::milliseconds timeout, QObject* parent)
    : PlatformSettings(parent), bus_(std::move(bus)), timeout_(timeout)
{
    if (!bus_.isConnected()) {
        qCInfo(lcPortal) << "Pas de bus de session : le bureau compte comme clair.";
        Settle();
        return;
    }
    // The slot's argument type must be known to the meta-type system before the match is made, or the
    // connection fails in a process that has not met the type yet.
    qRegisterMetaType<QDBusVariant>();
    // Matching by the portal's well-known name would make Qt look its owner up with a blocking call;
    // the match takes any sender and the slot keeps only the owner that answered the last read.
    if (!bus_.connect(QString(), kPath, kInterface, QStringLiteral("SettingChanged"), this,
                      SLOT(OnSettingChanged(QString, QString, QDBusVariant, QDBusMessage))))
        qCWarning(lcPortal) << "Changements de couleurs du bureau non suivis :" << bus_.lastError().message();
    // A portal that starts or restarts later is read again.
    auto* watcher = new QDBusServiceWatcher(kService, bus_, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& owner) {
                owner_.clear();
                if (!owner.isEmpty())
                    Read(QStringLiteral("ReadOne"));
            });
    Read(QStringLiteral("ReadOne"));
}

void PortalColorScheme::Read(const QString& method)
{
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
    call << kNamespace << kKey;
    auto* watcher =
        new QDBusPendingCallWatcher(bus_.asyncCall(call, static_cast<int>(timeout_.count())), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, method] {
        watcher->deleteLater();
        const QDBusMessage reply = watcher->reply();
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
            owner_ = reply.service();
            uint scheme = 0;
            if (ToScheme(reply.arguments().constFirst(), scheme))
                Take(scheme);
            Settle();
            return;
        }
        // Portals older than version 2 only know Read.
        if (method == QLatin1String("ReadOne") &&
            reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.UnknownMethod")) {
            Read(QStringLiteral("Read"));
            return;
        }
        qCInfo(lcPortal) << "Portail du bureau sans réponse :" << reply.errorName()
                         << "; le bureau compte comme clair.";
        Settle();
    });
}

void PortalColorScheme::OnSettingChanged(const QString& ns, const QString& key, const QDBusVariant& value,
                                         const QDBusMessage& message)
{
    // The bus stamps the sender; only the portal's own connection speaks for the desktop.
    if (owner_.isEmpty() || message.service() != owner_ || ns != kNamespace || key != kKey)
        return;
    uint scheme = 0;
    if (ToScheme(value.variant(), scheme))
        Take(scheme);
}

void PortalColorScheme::Take(uint value)
{
    const bool dark = IsDarkScheme(value);
    if (dark == dark_)
        return;
    dark_ = dark;
    Q_EMIT colorValuesChanged();
}

void PortalColorScheme::Settle()
{
    if (settled_)
        return;
    settled_ = true;
    Q_EMIT settled();
}

} // namespace Tarnivex::Themes
