/*
 * Runs the real application behind its HTTP gateway in-process, over a database in a fresh
 * temporary folder, and turns requests into parsed replies. The constructor creates the folder and
 * calls `open`, which builds the application and then a gateway over its router. `restart` and the
 * destructor tear down in the reverse order. `call` serialises JSON into `call_raw`, which fills a
 * request and hands it to the gateway. `sign_up` uses `call` to register an account and keep its
 * tokens.
 */
#include "support/test_service.hpp"

#include <gtest/gtest.h>

#include "common/encoding.hpp"

namespace solva::testing {

// The hand-moved clock starts at the current wall time in microseconds, so stored times look
// realistic.
TestService::TestService()
    : folder_(std::filesystem::temp_directory_path() / ("solva-test-" + new_id())),
      now_(std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
               .count()) {
  std::filesystem::create_directories(folder_);
  open();
}

// The gateway holds the application's router, so it is destroyed first; errors while removing the
// folder are ignored so the destructor cannot throw.
TestService::~TestService() {
  gateway_.reset();
  app_.reset();
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

void TestService::open() {
  api::ApplicationOptions options;
  options.db_path = (folder_ / "solva.db").string();
  options.token_secret = "test-secret-0123456789abcdef";
  options.password_cost = auth::PasswordCost::minimal();
  // Each reading of the clock moves it one microsecond, so events keep the order in which they happened.
  options.clock = [this] { return TimePoint{std::chrono::microseconds{now_.fetch_add(1)}}; };
  options.read_connections = 2;
  app_ = std::make_unique<api::Application>(options);
  gateway_ = std::make_unique<http::Gateway>(app_->router(), http::Cors{}, std::nullopt);
}

// The folder and database file are kept, so data written before a restart is still there after it;
// the clock carries on from its current value.
void TestService::restart() {
  gateway_.reset();
  app_.reset();
  open();
}

Reply TestService::call_raw(http::Method method, const std::string& target, std::string raw_body,
                            const std::string& token, std::vector<std::pair<std::string, std::string>> headers) {
  http::Request request;
  request.method = method;
  http::parse_target(target, request);
  request.body = std::move(raw_body);
  request.headers = std::move(headers);
  // A content type is set only when there is a body, and a token becomes a Bearer authorization
  // header.
  if (!request.body.empty()) request.headers.emplace_back("content-type", "application/json");
  if (!token.empty()) request.headers.emplace_back("authorization", "Bearer " + token);
  Reply reply;
  reply.raw = gateway_->handle(request);
  reply.status = reply.raw.status;
  if (!reply.raw.body.empty()) {
    // Parsing with exceptions off yields a discarded value for non-JSON text, which is turned into
    // null so callers can test for it.
    reply.body = nlohmann::json::parse(reply.raw.body, nullptr, false);
    if (reply.body.is_discarded()) reply.body = nullptr;
  }
  return reply;
}

Reply TestService::call(http::Method method, const std::string& target, const std::optional<nlohmann::json>& body,
                        const std::string& token) {
  return call_raw(method, target, body ? body->dump() : std::string{}, token);
}

Account TestService::sign_up(const std::string& name) {
  // The fixed password and the `@example.com` address derived from the name make each account
  // predictable for later logins.
  Account account{"", name, name + "@example.com", "correct horse battery", "", ""};
  auto reply = call(http::Method::post, "/api/v1/auth/register",
                    nlohmann::json{{"email", account.email},
                                   {"username", name},
                                   {"display_name", name},
                                   {"password", account.password}});
  EXPECT_EQ(reply.status, 201) << reply.raw.body;
  // `EXPECT` records the failure but lets the test continue; the account comes back with empty id
  // and tokens.
  if (reply.status != 201) return account;
  account.id = reply.data()["user"]["id"];
  account.access = reply.data()["access_token"];
  account.refresh = reply.data()["refresh_token"];
  return account;
}

}  // namespace solva::testing
