/*
 * Reads files under a root folder into whole-body responses, with a content type chosen by
 * extension and a cache policy by folder. serve tries the named file, rejects paths that leave the
 * root either lexically or once symlinks are resolved, and otherwise answers index.html, or a 404
 * when that cannot be opened.
 */
#include "http/static_files.hpp"

#include <fstream>
#include <sstream>
#include <utility>

#include "http/errors.hpp"

namespace solva::http {

namespace fs = std::filesystem;

std::string_view content_type_for(const fs::path& file) {
  static const std::pair<std::string_view, std::string_view> table[] = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},
      {".mp3", "audio/mpeg"},
      {".ogg", "audio/ogg"},
      {".wav", "audio/wav"},
      {".txt", "text/plain; charset=utf-8"},
      {".map", "application/json"},
      {".wasm", "application/wasm"},
  };
  // The comparison is case-sensitive, so ".PNG" gets the octet-stream default.
  auto extension = file.extension().string();
  for (const auto& [ext, type] : table)
    if (ext == extension) return type;
  return "application/octet-stream";
}

StaticFiles::StaticFiles(fs::path root) : root_(fs::weakly_canonical(std::move(root))) {}

std::optional<Response> StaticFiles::file_response(const fs::path& file, bool cacheable) const {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream content;
  content << in.rdbuf();
  Response response;
  response.status = 200;
  response.body = std::move(content).str();
  response.set_header("Content-Type", std::string(content_type_for(file)));
  // Vite names built assets after their content, so they never change under the same name.
  response.set_header("Cache-Control", cacheable ? "public, max-age=31536000, immutable" : "no-cache");
  return response;
}

std::optional<Response> StaticFiles::serve(const Request& request) const {
  if (request.method != Method::get && request.method != Method::head) return std::nullopt;
  // relative_path drops the leading slash and lexically_normal folds "a/../b" to "b", so only a
  // path still starting with ".." would climb above the root.
  fs::path relative = fs::path(request.path).relative_path().lexically_normal();
  bool escapes = !relative.empty() && *relative.begin() == "..";
  if (!escapes && !relative.empty() && request.path.find('\0') == std::string::npos) {
    fs::path candidate = root_ / relative;
    std::error_code error;
    if (fs::is_regular_file(candidate, error)) {
      // Resolving symlinks before the second containment check keeps a link inside the root from
      // exposing a file outside it.
      auto canonical = fs::weakly_canonical(candidate, error);
      auto inside = canonical.lexically_relative(root_);
      if (!error && !inside.empty() && *inside.begin() != "..") {
        // Only files under the top-level assets folder get the year-long immutable policy;
        // everything else, index.html included, gets no-cache.
        bool immutable = *relative.begin() == "assets";
        if (auto response = file_response(canonical, immutable)) return response;
      }
    }
  }
  if (auto index = file_response(root_ / "index.html", false)) return index;
  return error_response(not_found("No such page"));
}

}  // namespace solva::http
