#pragma once
// Routes from a method and a path template ("/api/v1/guilds/{guildId}/channels") to handlers.
// A literal segment beats a parameter, so "/guilds/join" wins over "/guilds/{guildId}".

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "http/message.hpp"

namespace solva::http {

struct Context {
  /** Values of the template's {parameters}, by name. */
  std::map<std::string, std::string, std::less<>> params;

  const std::string& param(std::string_view name) const;
};

using Handler = std::function<Response(const Request&, Context&)>;

class Router {
 public:
  void add(Method method, std::string_view path_template, Handler handler);

  /**
   * Runs the matching handler. An unknown path answers 404 and a known path with another method 405,
   * both as error envelopes. A handler that throws answers 500 (the cause goes to stderr, never to the client).
   */
  Response dispatch(const Request& request) const;

  /** True when some route's template matches this path, whatever the method. */
  bool knows_path(std::string_view path) const;

 private:
  struct Segment {
    std::string text;
    bool is_param = false;
  };
  struct Route {
    Method method;
    std::vector<Segment> segments;
    int literal_count = 0;
    Handler handler;
  };

  static bool match(const Route& route, const std::vector<std::string_view>& parts, Context* context);

  std::vector<Route> routes_;
};

}  // namespace solva::http
