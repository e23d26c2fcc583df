#pragma once
// The refresh-token vault: one secret in the system's credential store, service "kerno.desktop",
// account "refresh_token". Calls are synchronous and run on the main thread. Failures carry the store's
// own error text. The token is never logged or kept in memory beyond a call.
#include <memory>
#include <optional>
#include <string>

namespace solva {

struct VaultRead {
    std::optional<std::string> token; // nullopt: nothing stored
    std::string error;                // non-empty: the store failed
};

class CredentialStore {
public:
    virtual ~CredentialStore() = default;
    virtual VaultRead load() = 0;
    virtual std::string save(const std::string& token) = 0; // "" on success, else the error text
    virtual std::string remove() = 0;                        // "" on success (also when nothing was stored)
};

// The store available on this system, or one that fails every call with a readable reason. Without a
// store the interface keeps the session for the running program only.
std::unique_ptr<CredentialStore> createCredentialStore();

// The freedesktop Secret Service backend; createCredentialStore chooses it when the desktop offers one.
std::unique_ptr<CredentialStore> createSecretServiceStore();

} // namespace solva
