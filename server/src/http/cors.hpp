#pragma once
// Cross-origin rules: the desktop host's app origin plus the origins a self-hoster lists in the config.

#include <string>
#include <string_view>
#include <vector>

#include "http/message.hpp"

namespace solva::http {

inline constexpr std::string_view kDesktopAppOrigin = "https://solva.localhost";

class Cors {
 public:
  /** `extra_origins` come from the config file; the desktop host's origin is always allowed. */
  explicit Cors(std::vector<std::string> extra_origins = {});

  bool allows(std::string_view origin) const;

  /** True for a CORS preflight (OPTIONS with Origin and Access-Control-Request-Method). */
  static bool is_preflight(const Request& request);

  /** The answer to a preflight: 204 with the allowances for an allowed origin, 403 otherwise. */
  Response preflight(const Request& request) const;

  /** Adds Access-Control-Allow-Origin (and Vary) when the request's origin is allowed. */
  void decorate(const Request& request, Response& response) const;

 private:
  std::vector<std::string> origins_;
};

}  // namespace solva::http
