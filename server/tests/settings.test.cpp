/*
 * Tests how server settings are loaded and merged from command-line options, an optional JSON
 * config file, an injected environment and generated secrets. Each test gets a unique temporary
 * folder and an in-memory environment map, so no real variables or files leak between runs. The
 * `load` helper parses options first and then calls `load_settings`. Generated secrets persist in
 * a file next to the database and are reused on later loads.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "common/encoding.hpp"
#include "config/settings.hpp"

namespace solva::config {
namespace {

namespace fs = std::filesystem;

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(folder); }
  void TearDown() override { fs::remove_all(folder); }

  // Fails the test, without returning early, when the options do not parse. Environment lookups go
  // to the `env` map, and a missing key yields `nullopt`.
  Result<Settings> load(std::vector<std::string> arguments) {
    auto options = parse_options(arguments);
    EXPECT_TRUE(options.ok());
    return load_settings(*options, [this](const std::string& name) -> std::optional<std::string> {
      auto found = env.find(name);
      if (found == env.end()) return std::nullopt;
      return found->second;
    });
  }

  // The `data` subfolder is not created by `SetUp`, so loading must succeed with it absent.
  std::string db() const { return (folder / "data" / "solva.db").string(); }

  // The random id keeps concurrent or repeated runs from sharing a folder.
  fs::path folder = fs::temp_directory_path() / ("solva-settings-" + new_id());
  std::map<std::string, std::string> env;
};

TEST_F(SettingsTest, SecretsAreGeneratedOnceIntoAnOwnerOnlyFile) {
  auto first = load({"--db", db()});
  ASSERT_TRUE(first.ok()) << first.error().message;
  // With no secret given, one of at least 32 bytes is generated.
  EXPECT_GE(first->secrets.token_secret.size(), 32u);
  EXPECT_FALSE(first->realtime_public_key.empty());
  EXPECT_FALSE(first->secrets.livekit_api_key.empty());
  EXPECT_FALSE(first->secrets.livekit_api_secret.empty());
  EXPECT_EQ(first->livekit_url, "ws://localhost:7880");

  // Permission bits 0600 mean only the owner can read or write the secrets file.
  struct stat info {};
  ASSERT_EQ(::stat(secrets_path(db()).c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600);

  // A second load on the same database path must read back the stored values rather than generate
  // new ones.
  auto second = load({"--db", db()});
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(second->secrets.token_secret, first->secrets.token_secret);
  EXPECT_EQ(second->realtime_public_key, first->realtime_public_key);

  // Public values only: no secret ever reaches print-config.
  auto shown = public_config(*second);
  EXPECT_NE(shown.find("realtime_public_key=" + first->realtime_public_key), std::string::npos);
  EXPECT_NE(shown.find("livekit_url=ws://localhost:7880"), std::string::npos);
  for (const auto& secret : {first->secrets.token_secret, first->secrets.livekit_api_secret})
    EXPECT_EQ(shown.find(secret), std::string::npos);
}

TEST_F(SettingsTest, EnvironmentBeatsConfigFileBeatsGenerated) {
  auto config = (folder / "solva.json").string();
  // The file supplies `listen`, `token_secret`, `livekit_url`, `cors_origins` and `db`; only the
  // LiveKit key comes from the environment.
  std::ofstream(config) << R"({"listen": "127.0.0.1:9000", "token_secret": "from-config-file-0123456789",
    "livekit_url": "ws://media.example:7880", "cors_origins": ["http://localhost:1420"], "db": ")" << db() << R"("})";
  env["SOLVA_LIVEKIT_API_KEY"] = "from-env";

  auto settings = load({"--config", config});
  ASSERT_TRUE(settings.ok()) << settings.error().message;
  EXPECT_EQ(settings->port, 9000);
  EXPECT_EQ(settings->db_path, db());
  EXPECT_EQ(settings->secrets.token_secret, "from-config-file-0123456789");
  EXPECT_EQ(settings->secrets.livekit_api_key, "from-env");
  EXPECT_EQ(settings->livekit_url, "ws://media.example:7880");
  EXPECT_EQ(settings->cors_origins, std::vector<std::string>{"http://localhost:1420"});

  env["SOLVA_TOKEN_SECRET"] = "from-environment-0123456789";
  // The environment secret beats the file's, and `--listen` on the command line beats the file's
  // listen, giving port 0.
  auto overridden = load({"--config", config, "--listen", "127.0.0.1:0"});
  ASSERT_TRUE(overridden.ok());
  EXPECT_EQ(overridden->secrets.token_secret, "from-environment-0123456789");
  EXPECT_EQ(overridden->port, 0);

  // Given secrets are not copied into the generated file.
  std::ifstream stored(secrets_path(db()));
  std::string text((std::istreambuf_iterator<char>(stored)), {});
  EXPECT_EQ(text.find("from-"), std::string::npos);
}

TEST_F(SettingsTest, BadInputIsAReadableError) {
  auto config = (folder / "broken.json").string();
  std::ofstream(config) << "{ not json";
  EXPECT_FALSE(load({"--config", config}).ok());
  EXPECT_FALSE(load({"--config", (folder / "missing.json").string()}).ok());
  // A token secret shorter than the required length is rejected even when it comes from the
  // environment.
  env["SOLVA_TOKEN_SECRET"] = "short";
  EXPECT_FALSE(load({"--db", db()}).ok());

  // The cases cover a listen value without host and port, port 70000 (above 65535), `--db` with no
  // value, and an unknown flag.
  for (const auto& arguments : std::vector<std::vector<std::string>>{
           {"--listen", "nonsense"}, {"--listen", "127.0.0.1:70000"}, {"--db"}, {"--bogus"}}) {
    EXPECT_FALSE(parse_options(arguments).ok()) << arguments[0];
  }
  // The `--name=value` form is accepted; brackets around an IPv6 host are stripped, leaving `::1`.
  auto listen = parse_options({"--listen=[::1]:0"});
  ASSERT_TRUE(listen.ok());
  EXPECT_EQ(listen->host, "::1");
  // A bare `print-config` word selects the command, independent of the options that follow.
  EXPECT_EQ(parse_options({"print-config", "--db", "x.db"})->command, Options::Command::print_config);
}

}  // namespace
}  // namespace solva::config
