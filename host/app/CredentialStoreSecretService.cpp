// The vault on the freedesktop Secret Service (gnome-keyring, KWallet) through libsecret.
#include "CredentialStore.h"

#include <libsecret/secret.h>

namespace solva {
namespace {

// Owns a GError.
struct Error {
    GError* error = nullptr;
    ~Error() { if (error) g_error_free(error); }
    std::string text() const { return error && error->message ? error->message : "the credential store failed"; }
};

// Owns a secret string from libsecret, wiped on release.
struct Secret {
    gchar* value = nullptr;
    ~Secret() { if (value) secret_password_free(value); }
};

const SecretSchema* schema()
{
    static const SecretSchema value = {
        "com.kerno.desktop.RefreshToken",
        // Entries are found by service and account alone, whoever stored them (secret-tool, an earlier version).
        SECRET_SCHEMA_DONT_MATCH_NAME,
        {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"account", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SecretSchemaAttributeType(0)}},
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return &value;
}

constexpr const char* kService = "kerno.desktop";
constexpr const char* kAccount = "refresh_token";

class CredentialStoreSecretService final : public CredentialStore {
public:
    VaultRead load() override
    {
        Error error;
        Secret secret{secret_password_lookup_sync(schema(), nullptr, &error.error, "service", kService, "account", kAccount, nullptr)};
        if (error.error)
            return {std::nullopt, error.text()};
        if (!secret.value)
            return {std::nullopt, {}};
        return {std::string(secret.value), {}};
    }

    std::string save(const std::string& token) override
    {
        Error error;
        const gboolean stored = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, "Solva refresh token", token.c_str(), nullptr,
                                                           &error.error, "service", kService, "account", kAccount, nullptr);
        if (error.error)
            return error.text();
        return stored ? std::string() : std::string("the credential store did not keep the token");
    }

    std::string remove() override
    {
        Error error;
        // Removing nothing is not an error: FALSE without an error means no entry was there.
        secret_password_clear_sync(schema(), nullptr, &error.error, "service", kService, "account", kAccount, nullptr);
        return error.error ? error.text() : std::string();
    }
};

} // namespace

std::unique_ptr<CredentialStore> createSecretServiceStore()
{
    return std::make_unique<CredentialStoreSecretService>();
}

} // namespace solva
