#pragma once
// Serves a built interface (dist/) from a folder: a file when the path names one inside the folder,
// index.html for every other path so the interface's own router takes over.

#include <filesystem>
#include <optional>

#include "http/message.hpp"

namespace solva::http {

class StaticFiles {
 public:
  explicit StaticFiles(std::filesystem::path root);

  /** GET and HEAD only; nullopt for other methods. Never serves anything outside the root. */
  std::optional<Response> serve(const Request& request) const;

 private:
  std::optional<Response> file_response(const std::filesystem::path& file, bool cacheable) const;

  std::filesystem::path root_;
};

std::string_view content_type_for(const std::filesystem::path& file);

}  // namespace solva::http
