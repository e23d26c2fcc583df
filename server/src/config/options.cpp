/*
 * Turns command-line arguments into Options and picks the default database location. parse_options
 * walks the arguments once, left to right. A subcommand counts only as the first argument, each
 * valued option takes its value after "=" or from the next argument, and the first bad argument
 * ends parsing with a bad_request error. Repeating an option overwrites the earlier value.
 */
#include "config/options.hpp"

#include <charconv>
#include <cstdlib>

namespace solva::config {

const char* const kUsage =
    "usage: solva-server [--listen HOST:PORT] [--db PATH] [--web-root DIR] [--config FILE]\n"
    "       solva-server print-config [--db PATH] [--config FILE]\n"
    "       solva-server grant-premium EMAIL [--db PATH]   (and revoke-premium EMAIL)\n"
    "\n"
    "  --listen HOST:PORT  address to serve on (default 127.0.0.1:8787; port 0 picks a free port)\n"
    "  --db PATH           SQLite database (default ~/.local/share/solva/solva.db)\n"
    "  --web-root DIR      serve a built interface (dist/) from this folder\n"
    "  --config FILE       JSON settings; see the README\n"
    "  print-config        print the public settings the client is built with\n"
    "  grant-premium       give an account the premium plan (1440p broadcasts); revoke-premium takes it back\n";

Result<std::pair<std::string, std::uint16_t>> parse_listen(const std::string& text) {
  // The last colon splits host from port, so the colons of an IPv6 host stay in the host.
  auto colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) return bad_request("bad_option", "--listen expects HOST:PORT");
  std::string host = text.substr(0, colon);
  // Brackets are stripped: "[::1]:8080" gives host "::1" and port 8080, while a bare "[]" keeps
  // its brackets.
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  std::string port_text = text.substr(colon + 1);
  unsigned port = 0;
  auto [end, error] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
  // The whole port text must be digits within 0 to 65535: "h:80x", "h:70000" and "h:" all fail.
  if (error != std::errc{} || end != port_text.data() + port_text.size() || port > 65535 || port_text.empty())
    return bad_request("bad_option", "--listen expects a port from 0 to 65535");
  return std::pair{host, static_cast<std::uint16_t>(port)};
}

Result<Options> parse_options(const std::vector<std::string>& arguments) {
  Options options;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    auto value = [&]() -> std::optional<std::string> {
      if (auto eq = argument.find('='); eq != std::string::npos) return argument.substr(eq + 1);
      // Advancing i here makes the loop skip the value it consumed.
      if (i + 1 < arguments.size()) return arguments[++i];
      return std::nullopt;
    };
    // Without "=", the name is the whole argument; flags that take no value are matched on the
    // whole argument instead.
    auto name = argument.substr(0, argument.find('='));
    if (i == 0 && argument == "print-config") {
      options.command = Options::Command::print_config;
    } else if (i == 0 && (argument == "grant-premium" || argument == "revoke-premium")) {
      options.command = argument == "grant-premium" ? Options::Command::grant_premium : Options::Command::revoke_premium;
      // The e-mail must follow at once and may not start with "-", so "grant-premium --db x" is
      // refused.
      if (i + 1 >= arguments.size() || arguments[i + 1].empty() || arguments[i + 1][0] == '-')
        return bad_request("bad_option", argument + " needs the account's e-mail");
      options.email = arguments[++i];
    } else if (argument == "--help" || argument == "-h") {
      // Parsing goes on after --help, so a later unknown argument still yields an error.
      options.command = Options::Command::help;
    } else if (name == "--listen" || name == "--db" || name == "--web-root" || name == "--config") {
      auto text = value();
      if (!text || text->empty()) return bad_request("bad_option", name + " needs a value");
      if (name == "--listen") {
        auto listen = parse_listen(*text);
        if (!listen) return listen.error();
        options.host = listen->first;
        options.port = listen->second;
        options.explicit_listen = true;
      } else if (name == "--db") {
        options.db_path = *text;
      } else if (name == "--web-root") {
        options.web_root = *text;
      } else {
        options.config_file = *text;
      }
    } else {
      return bad_request("bad_option", "unknown argument: " + argument);
    }
  }
  return options;
}

std::string default_db_path() {
  std::string base;
  // An empty XDG_DATA_HOME or HOME counts as unset. With neither set, the path is relative to the
  // working directory.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    base = std::string(home) + "/.local/share";
  } else {
    base = ".";
  }
  return base + "/solva/solva.db";
}

}  // namespace solva::config
