// Chooses the vault's backend, and the one used when the system offers none.
#include "CredentialStore.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>

namespace solva {
namespace {

// Fails every call with the same reason; nothing is stored anywhere.
class CredentialStoreNull final : public CredentialStore {
public:
    explicit CredentialStoreNull(std::string reason) : m_reason(std::move(reason)) {}
    VaultRead load() override { return {std::nullopt, m_reason}; }
    std::string save(const std::string&) override { return m_reason; }
    std::string remove() override { return m_reason; }

private:
    std::string m_reason;
};

// Whether a Secret Service runs on the session bus or the bus can start one. Without this check libsecret
// would fail each call with a D-Bus message only a developer understands.
std::string secretServiceMissing()
{
    const auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return "no credential store: the desktop session bus is not available";
    const QString name = QStringLiteral("org.freedesktop.secrets");
    if (bus.interface()->isServiceRegistered(name))
        return {};
    const QDBusReply<QStringList> activatable = bus.interface()->call(QStringLiteral("ListActivatableNames"));
    if (activatable.isValid() && activatable.value().contains(name))
        return {};
    return "no credential store: no Secret Service (such as gnome-keyring or KWallet) runs on this desktop";
}

} // namespace

std::unique_ptr<CredentialStore> createCredentialStore()
{
    if (auto missing = secretServiceMissing(); !missing.empty())
        return std::make_unique<CredentialStoreNull>(std::move(missing));
    return createSecretServiceStore();
}

} // namespace solva
