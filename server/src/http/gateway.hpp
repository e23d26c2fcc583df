#pragma once
// The front door for every HTTP request: CORS preflights, the API router, the built interface.

#include <optional>

#include "http/cors.hpp"
#include "http/router.hpp"
#include "http/static_files.hpp"

namespace solva::http {

class Gateway {
 public:
  Gateway(const Router& router, Cors cors, std::optional<StaticFiles> web_root);

  /** Never throws: every failure becomes an error envelope. */
  Response handle(const Request& request) const;

 private:
  const Router& router_;
  Cors cors_;
  std::optional<StaticFiles> web_root_;
};

}  // namespace solva::http
