#pragma once
// The service in-process for API tests: the real Application and HTTP front door over a real SQLite
// database in a fresh folder, with no sockets. The clock is moved by hand; password hashing uses the
// cheapest Argon2id setting so tests can make many accounts.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "api/application.hpp"
#include "http/gateway.hpp"

namespace solva::testing {

struct Reply {
  int status = 0;
  nlohmann::json body;  // null when the body is empty or not JSON
  http::Response raw;

  const nlohmann::json& data() const { return body.at("data"); }
  std::string error_code() const { return body.contains("error") ? body["error"].value("code", "") : ""; }
};

struct Account {
  std::string id;
  std::string username;
  std::string email;
  std::string password;
  std::string access;
  std::string refresh;
};

class TestService {
 public:
  TestService();
  ~TestService();

  Reply call(http::Method method, const std::string& target, const std::optional<nlohmann::json>& body = std::nullopt,
             const std::string& token = "");
  Reply call_raw(http::Method method, const std::string& target, std::string raw_body, const std::string& token = "",
                 std::vector<std::pair<std::string, std::string>> headers = {});

  /** Registers a fresh account through the API. */
  Account sign_up(const std::string& name);

  void advance(std::chrono::microseconds by) { now_ += by.count(); }
  /** Closes the database and opens it again, as a restart would. */
  void restart();

  const std::filesystem::path& folder() const { return folder_; }
  api::Application& application() { return *app_; }

 private:
  void open();

  std::filesystem::path folder_;
  std::atomic<std::int64_t> now_;
  std::unique_ptr<api::Application> app_;
  std::unique_ptr<http::Gateway> gateway_;
};

}  // namespace solva::testing
