// solva-server: the reference service. Wiring only; every rule lives in the library.

#include <iostream>
#include <string>
#include <vector>

#include "api/application.hpp"
#include "config/options.hpp"
#include "config/settings.hpp"
#include "http/gateway.hpp"
#include "net/server.hpp"
#include "net/upgrade.hpp"
#include "realtime/socket.hpp"

namespace {
// Worker threads handle writing requests (see net/server.hpp) and I/O threads the reading ones; each may
// hold one read connection at a time.
constexpr unsigned kWorkerThreads = 32;
constexpr unsigned kIoThreads = 2;
}  // namespace

int main(int argc, char** argv) {
  using namespace solva;
  // argv[0] is skipped; options come from the remaining arguments.
  auto parsed = config::parse_options(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed) {
    std::cerr << "solva-server: " << parsed.error().message << "\n\n" << config::kUsage;
    // Exit code 2 marks bad command-line usage, while 1 marks a failure after parsing.
    return 2;
  }
  const config::Options& options = *parsed;
  if (options.command == config::Options::Command::help) {
    std::cout << config::kUsage;
    return 0;
  }
  auto settings = config::load_settings(options, config::process_environment());
  if (!settings) {
    std::cerr << "solva-server: " << settings.error().message << '\n';
    return 1;
  }
  // Returns before the application is constructed, so printing the configuration does not open the
  // database.
  if (options.command == config::Options::Command::print_config) {
    std::cout << config::public_config(*settings);
    return 0;
  }

  try {
    // Read connections number one per worker thread and one per I/O thread, since each of those
    // may hold one at a time.
    api::Application application({.db_path = settings->db_path,
                                  .token_secret = settings->secrets.token_secret,
                                  .read_connections = kWorkerThreads + kIoThreads,
                                  .realtime_secret = settings->secrets.realtime_secret,
                                  .realtime_public_key = settings->realtime_public_key,
                                  .media = {settings->livekit_url, settings->secrets.livekit_api_key,
                                            settings->secrets.livekit_api_secret},
                                  .billing_checkout_url = settings->billing_checkout_url});
    // The premium commands change one account's plan through billing and exit without starting the
    // server.
    if (options.command == config::Options::Command::grant_premium ||
        options.command == config::Options::Command::revoke_premium) {
      const bool grant = options.command == config::Options::Command::grant_premium;
      auto changed = application.billing().set_plan(options.email, grant ? domain::Plan::premium : domain::Plan::free);
      if (!changed) {
        std::cerr << "solva-server: " << changed.error().message << '\n';
        return 1;
      }
      std::cout << options.email << ": " << (grant ? "premium" : "free") << " plan\n";
      return 0;
    }
    std::optional<http::StaticFiles> web_root;
    // Without a web root setting the gateway sends every path to the router.
    if (settings->web_root) web_root.emplace(*settings->web_root);
    // The gateway keeps a reference to the application's router, so the application, declared
    // earlier in this scope, must outlive it.
    http::Gateway gateway(application.router(), http::Cors{settings->cors_origins}, std::move(web_root));

    net::Server server({.host = settings->host,
                        .port = settings->port,
                        .io_threads = kIoThreads,
                        .worker_threads = kWorkerThreads},
                       [&gateway](const http::Request& request) { return gateway.handle(request); });
    // WebSocket upgrades on this exact path bypass the gateway and go to the realtime hub.
    server.on_upgrade("/realtime/v1/websocket", [&application](net::Upgrade&& upgrade) {
      realtime::serve_socket(std::move(upgrade), application.hub().socket_deps());
    });
    // listen returns the port actually bound, which differs from the setting when that asks for
    // port 0.
    auto port = server.listen();
    // IPv6 hosts contain ":" and are bracketed so the printed URL stays valid, as in "[::1]:8080".
    std::string host = settings->host.find(':') != std::string::npos ? "[" + settings->host + "]" : settings->host;
    std::cout << "listening on http://" << host << ':' << port << std::endl;
    // Blocks until SIGINT or SIGTERM stops the I/O context.
    server.run();
  } catch (const std::exception& failure) {
    std::cerr << "solva-server: " << failure.what() << '\n';
    return 1;
  }
  return 0;
}
