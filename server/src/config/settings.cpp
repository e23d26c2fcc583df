/*
 * Builds the server's Settings by layering the command line, an optional JSON config file and the
 * environment, then fills each secret or key that no source gives from a JSON file kept beside the
 * database. The config file is read once into a JSON object, which stays empty when no file is
 * named, so every later lookup simply finds nothing. All generated values go through one table:
 * environment, then config file, then the stored file, then a fresh random value. Only fresh
 * values cause the stored file to be rewritten, through a temporary file that is renamed into
 * place.
 */
#include "config/settings.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "common/encoding.hpp"

namespace solva::config {

namespace fs = std::filesystem;

namespace {

// Characters drawn by random_text for the generated public key and the LiveKit API key.
constexpr std::string_view kAlphanumeric = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

Error settings_error(std::string message) { return bad_request("bad_settings", std::move(message)); }

// Parsing with exceptions turned off makes malformed text come back as a discarded value. Valid
// JSON that is not an object, such as an array, is also rejected.
Result<nlohmann::json> read_json_file(const std::string& path) {
  std::ifstream in(path);
  if (!in) return settings_error("cannot read " + path);
  std::stringstream text;
  text << in.rdbuf();
  auto parsed = nlohmann::json::parse(text.str(), nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return settings_error(path + " is not a JSON object");
  return parsed;
}

// A missing member, a non-string member and an empty string all count as absent, so "listen": ""
// in the file falls through to the next source.
std::optional<std::string> string_member(const nlohmann::json& object, const char* name) {
  auto found = object.find(name);
  if (found == object.end() || !found->is_string() || found->get<std::string>().empty()) return std::nullopt;
  return found->get<std::string>();
}

// Writes the file so that it is never readable by others, not even for a moment, and never half-written.
void write_owner_only(const std::string& path, const std::string& content) {
  // The temporary name is fixed. A file left behind by an earlier failed write is removed first,
  // because O_EXCL refuses to open a file that already exists.
  std::string temporary = path + ".tmp";
  ::unlink(temporary.c_str());
  // Mode 0600 is applied when the file is created, before any content is written. O_EXCL
  // guarantees this call created the file rather than opening one that was already there.
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error("cannot create " + temporary);
  // A short write or a failed fsync counts as failure. Syncing before the rename means the renamed
  // file already has its content on disk.
  bool written = ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size()) &&
                 ::fsync(fd) == 0;
  ::close(fd);
  // rename replaces the target in one step, so readers see either the old file or the new one,
  // whole.
  if (!written || ::rename(temporary.c_str(), path.c_str()) != 0) {
    ::unlink(temporary.c_str());
    throw std::runtime_error("cannot write " + path);
  }
}

}  // namespace

// An empty variable counts as unset, the same rule string_member applies to the config file.
Environment process_environment() {
  return [](const std::string& name) -> std::optional<std::string> {
    const char* value = std::getenv(name.c_str());
    if (!value || !*value) return std::nullopt;
    return std::string(value);
  };
}

std::string secrets_path(const std::string& db_path) { return db_path + ".secrets.json"; }

Result<Settings> load_settings(const Options& options, const Environment& environment) {
  nlohmann::json file = nlohmann::json::object();
  if (options.config_file) {
    auto read = read_json_file(*options.config_file);
    if (!read) return read.error();
    file = std::move(read.value());
  }

  Settings settings;
  settings.host = options.host;
  settings.port = options.port;
  if (!options.explicit_listen) {
    if (auto listen = string_member(file, "listen")) {
      auto parsed = parse_listen(*listen);
      if (!parsed) return settings_error("config listen: " + parsed.error().message);
      settings.host = parsed->first;
      settings.port = parsed->second;
    }
  }
  // Order: --db, then the file's "db", then the per-user default. default_db_path() is evaluated
  // even when an earlier source wins.
  settings.db_path = options.db_path.value_or(string_member(file, "db").value_or(default_db_path()));
  settings.web_root = options.web_root ? options.web_root : string_member(file, "web_root");
  // A present cors_origins must be an array of strings only. One non-string element fails the
  // whole load, and an absent key leaves the list empty.
  if (auto origins = file.find("cors_origins"); origins != file.end()) {
    if (!origins->is_array()) return settings_error("config cors_origins must be a list of origins");
    for (const auto& origin : *origins) {
      if (!origin.is_string()) return settings_error("config cors_origins must be a list of origins");
      settings.cors_origins.push_back(origin.get<std::string>());
    }
  }

  // The environment wins over the config file for the URLs below and for every generated value.
  auto pick = [&](const char* env_name, const char* key) -> std::optional<std::string> {
    if (auto value = environment(env_name)) return value;
    return string_member(file, key);
  };
  // When neither source gives a LiveKit URL, the default declared in Settings stays.
  if (auto url = pick("SOLVA_LIVEKIT_URL", "livekit_url")) settings.livekit_url = *url;
  if (auto url = pick("SOLVA_BILLING_CHECKOUT_URL", "billing_checkout_url")) settings.billing_checkout_url = *url;

  // target points into settings, so the loop below fills the result directly.
  struct Generated {
    const char* env_name;
    const char* key;
    std::string* target;
    std::function<std::string()> make;
  };
  Generated generated[] = {
      {"SOLVA_TOKEN_SECRET", "token_secret", &settings.secrets.token_secret,
       [] { return base64url_encode(random_bytes(32)); }},
      {"SOLVA_REALTIME_PUBLIC_KEY", "realtime_public_key", &settings.realtime_public_key,
       [] { return "pk_" + random_text(kAlphanumeric, 32); }},
      {"SOLVA_LIVEKIT_API_KEY", "livekit_api_key", &settings.secrets.livekit_api_key,
       [] { return "API" + random_text(kAlphanumeric, 12); }},
      {"SOLVA_LIVEKIT_API_SECRET", "livekit_api_secret", &settings.secrets.livekit_api_secret,
       [] { return base64url_encode(random_bytes(32)); }},
      {"SOLVA_REALTIME_SECRET", "realtime_secret", &settings.secrets.realtime_secret,
       [] { return base64url_encode(random_bytes(32)); }},
  };

  try {
    // The secrets file sits next to the database, so the database's folder must exist before that
    // file can be written. A bare file name has an empty parent, meaning the current folder.
    fs::path db_folder = fs::path(settings.db_path).parent_path();
    if (!db_folder.empty()) fs::create_directories(db_folder);

    std::string stored_path = secrets_path(settings.db_path);
    nlohmann::json stored = nlohmann::json::object();
    // A missing secrets file behaves like an empty one. A file that exists but cannot be read or
    // parsed fails the load instead of being replaced, which would silently change every stored
    // secret.
    if (fs::exists(stored_path)) {
      auto read = read_json_file(stored_path);
      if (!read) return read.error();
      stored = std::move(read.value());
    }
    bool changed = false;
    // A value from the environment or config file is used but never copied into the stored file.
    // Keys already stored keep their values, and only the missing ones are generated and added.
    for (auto& item : generated) {
      if (auto given = pick(item.env_name, item.key)) {
        *item.target = *given;
      } else if (auto kept = string_member(stored, item.key)) {
        *item.target = *kept;
      } else {
        *item.target = item.make();
        stored[item.key] = *item.target;
        changed = true;
      }
    }
    // A second start with the same sources finds every key stored and writes nothing.
    if (changed) write_owner_only(stored_path, stored.dump(2) + "\n");
  } catch (const std::exception& failure) {
    // Errors from the filesystem and from write_owner_only both come back as a bad_settings error.
    return settings_error(failure.what());
  }
  // The length check runs after every source is applied, so it rejects a short secret from the
  // environment or config file. Generated secrets, 32 random bytes encoded, are far longer than
  // 16.
  if (settings.secrets.token_secret.size() < 16)
    return settings_error("the token secret must be at least 16 characters");
  return settings;
}

// Only the public key and the LiveKit URL are emitted, never anything from secrets.
std::string public_config(const Settings& settings) {
  return "realtime_public_key=" + settings.realtime_public_key + "\nlivekit_url=" + settings.livekit_url + "\n";
}

}  // namespace solva::config
