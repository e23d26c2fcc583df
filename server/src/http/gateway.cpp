/*
 * Sends each request to a CORS preflight reply, the router or the static files, in that order of
 * checks, and adds CORS headers to every answer except the preflight.
 */
#include "http/gateway.hpp"

#include "http/errors.hpp"

namespace solva::http {

Gateway::Gateway(const Router& router, Cors cors, std::optional<StaticFiles> web_root)
    : router_(router), cors_(std::move(cors)), web_root_(std::move(web_root)) {}

Response Gateway::handle(const Request& request) const {
  if (Cors::is_preflight(request)) return cors_.preflight(request);
  Response response = [&] {
    bool api = request.path == "/api" || request.path.starts_with("/api/");
    if (api || router_.knows_path(request.path) || !web_root_) return router_.dispatch(request);
    if (auto page = web_root_->serve(request)) return std::move(*page);
    // Reached only for methods other than GET and HEAD, because serve otherwise always returns a
    // page or a 404, so for example a POST to an unknown path gets the router's 404 or 405.
    return router_.dispatch(request);
  }();
  cors_.decorate(request, response);
  return response;
}

}  // namespace solva::http
