#pragma once
// Settings beyond the command line: secrets and public values, from the environment, the config file, or —
// for secrets given by neither — generated on first start and kept in an owner-only file beside the database.
// Secrets are never logged or printed; print-config shows only the public values.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "config/options.hpp"

namespace solva::config {

struct Secrets {
  std::string token_secret;         // signs access tokens (SOLVA_TOKEN_SECRET)
  std::string livekit_api_key;      // SOLVA_LIVEKIT_API_KEY
  std::string livekit_api_secret;   // SOLVA_LIVEKIT_API_SECRET
  std::string realtime_secret;      // signs realtime tokens, apart from access tokens (SOLVA_REALTIME_SECRET)
};

struct Settings {
  std::string host;
  std::uint16_t port = 8787;
  std::string db_path;
  std::optional<std::string> web_root;
  std::vector<std::string> cors_origins;   // besides the desktop host's own origin
  std::string realtime_public_key;         // public: the realtime key the client is built with
  std::string livekit_url = "ws://localhost:7880";
  std::string billing_checkout_url;        // the payment provider's checkout page; empty: billing unavailable
  Secrets secrets;
};

/** Looks up an environment variable; tests pass their own. */
using Environment = std::function<std::optional<std::string>(const std::string& name)>;
Environment process_environment();

/**
 * Command line over config file for listen/db/web-root; environment over config file over the generated file
 * for secrets and keys. Creates the database's folder and the secrets file when needed.
 */
Result<Settings> load_settings(const Options& options, const Environment& environment);

/** The file holding generated secrets for a database: "<db>.secrets.json". */
std::string secrets_path(const std::string& db_path);

/** "key=value" lines of the public values, for the client's build settings. */
std::string public_config(const Settings& settings);

}  // namespace solva::config
