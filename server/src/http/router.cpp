/*
 * Stores routes as split path templates and, for a request, picks the matching route of that
 * method with the most literal segments; a GET route also answers HEAD. Matching runs twice:
 * without a Context to choose the route, then once more on the winner to fill its parameters.
 * Methods of routes whose path matches but whose method does not feed the Allow header of a 405,
 * and any exception from a handler becomes a logged 500.
 */
#include "http/router.hpp"

#include <iostream>
#include <stdexcept>

#include "http/errors.hpp"

namespace solva::http {

namespace {

std::vector<std::string_view> split_path(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  // Empty segments are dropped, so "/a//b/" splits into "a" and "b" and "/" into nothing; the <=
  // lets the segment after the last slash be taken.
  while (start <= path.size()) {
    auto slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    if (slash > start) parts.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return parts;
}

}  // namespace

const std::string& Context::param(std::string_view name) const {
  auto found = params.find(name);
  if (found == params.end()) throw std::logic_error("route has no parameter " + std::string(name));
  return found->second;
}

void Router::add(Method method, std::string_view path_template, Handler handler) {
  Route route{method, {}, 0, std::move(handler)};
  for (auto part : split_path(path_template)) {
    // Braces around at least one character make a parameter; "{}" stays a literal segment.
    bool is_param = part.size() > 2 && part.front() == '{' && part.back() == '}';
    route.segments.push_back({std::string(is_param ? part.substr(1, part.size() - 2) : part), is_param});
    if (!is_param) ++route.literal_count;
  }
  routes_.push_back(std::move(route));
}

bool Router::match(const Route& route, const std::vector<std::string_view>& parts, Context* context) {
  if (route.segments.size() != parts.size()) return false;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const Segment& segment = route.segments[i];
    if (!segment.is_param && segment.text != parts[i]) return false;
  }
  if (context) {
    for (std::size_t i = 0; i < parts.size(); ++i)
      if (route.segments[i].is_param) context->params[route.segments[i].text] = std::string(parts[i]);
  }
  return true;
}

bool Router::knows_path(std::string_view path) const {
  auto parts = split_path(path);
  for (const Route& route : routes_)
    if (match(route, parts, nullptr)) return true;
  return false;
}

Response Router::dispatch(const Request& request) const {
  auto parts = split_path(request.path);
  const Route* best = nullptr;
  std::string allowed;
  for (const Route& route : routes_) {
    if (!match(route, parts, nullptr)) continue;
    bool method_fits = route.method == request.method || (request.method == Method::head && route.method == Method::get);
    if (!method_fits) {
      // Every path-matching route adds its method, so the Allow text can name one method twice
      // when two templates both match.
      if (!allowed.empty()) allowed += ", ";
      allowed += to_string(route.method);
      continue;
    }
    // Strict >, so among routes with the same literal count the one added first wins.
    if (!best || route.literal_count > best->literal_count) best = &route;
  }
  if (!best) {
    if (allowed.empty()) return error_response(not_found("No such route"));
    Response response = error_response({ErrorKind::method_not_allowed, "method_not_allowed", "Method not allowed", {}});
    response.set_header("Allow", allowed);
    return response;
  }
  Context context;
  match(*best, parts, &context);
  try {
    return best->handler(request, context);
  } catch (const std::exception& failure) {
    std::cerr << "error: " << to_string(request.method) << ' ' << request.path << ": " << failure.what() << '\n';
  } catch (...) {
    std::cerr << "error: " << to_string(request.method) << ' ' << request.path << ": unknown failure\n";
  }
  return error_response({ErrorKind::internal, "internal_error", "Internal server error", {}});
}

}  // namespace solva::http
