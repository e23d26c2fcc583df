#pragma once
// The command line: solva-server [print-config] [--listen HOST:PORT] [--db PATH] [--web-root DIR] [--config FILE]

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/result.hpp"

namespace solva::config {

struct Options {
  enum class Command { serve, print_config, help, grant_premium, revoke_premium };
  Command command = Command::serve;
  std::string host = "127.0.0.1";
  std::uint16_t port = 8787;
  bool explicit_listen = false;  // --listen given: it wins over the config file
  std::optional<std::string> db_path;  // default: the user's data folder, see default_db_path()
  std::optional<std::string> web_root;
  std::optional<std::string> config_file;
  std::string email;  // grant-premium / revoke-premium
};

/** Reads the arguments after the program name. A bad argument is an error naming it. */
Result<Options> parse_options(const std::vector<std::string>& arguments);

/** Splits "HOST:PORT" ("127.0.0.1:0", "[::1]:8787"). */
Result<std::pair<std::string, std::uint16_t>> parse_listen(const std::string& text);

/** $XDG_DATA_HOME/solva/solva.db, else ~/.local/share/solva/solva.db. */
std::string default_db_path();

extern const char* const kUsage;

}  // namespace solva::config
