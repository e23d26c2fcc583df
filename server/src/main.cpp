// solva-server: the reference service. Wiring only; every rule lives in the library.

#include <iostream>
#include <string>
#include <vector>

#include "config/options.hpp"
#include "http/gateway.hpp"
#include "net/server.hpp"

int main(int argc, char** argv) {
  using namespace solva;
  auto parsed = config::parse_options(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed) {
    std::cerr << "solva-server: " << parsed.error().message << "\n\n" << config::kUsage;
    return 2;
  }
  const config::Options& options = *parsed;
  if (options.command == config::Options::Command::help) {
    std::cout << config::kUsage;
    return 0;
  }

  try {
    http::Router router;
    std::optional<http::StaticFiles> web_root;
    if (options.web_root) web_root.emplace(*options.web_root);
    http::Gateway gateway(router, http::Cors{}, std::move(web_root));

    net::Server server({options.host, options.port}, [&gateway](const http::Request& request) {
      return gateway.handle(request);
    });
    auto port = server.listen();
    std::string host = options.host.find(':') != std::string::npos ? "[" + options.host + "]" : options.host;
    std::cout << "listening on http://" << host << ':' << port << std::endl;
    server.run();
  } catch (const std::exception& failure) {
    std::cerr << "solva-server: " << failure.what() << '\n';
    return 1;
  }
  return 0;
}
