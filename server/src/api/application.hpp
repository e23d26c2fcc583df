#pragma once
// Everything behind the HTTP front door, wired once: storage, token signer, password hasher, the rules and
// their routes. main() and the in-process API tests build the same Application.

#include <memory>
#include <string>

#include "auth/jwt.hpp"
#include "auth/password.hpp"
#include "common/clock.hpp"
#include "domain/accounts.hpp"
#include "domain/community.hpp"
#include "http/router.hpp"
#include "store/database.hpp"

namespace solva::api {

struct ApplicationOptions {
  std::string db_path;
  std::string token_secret;
  auth::PasswordCost password_cost = auth::PasswordCost::interactive();
  Clock clock = system_clock();
  unsigned read_connections = 8;
};

class Application {
 public:
  explicit Application(const ApplicationOptions& options);
  ~Application();

  const http::Router& router() const { return router_; }
  http::Router& router() { return router_; }
  store::Database& database() { return *db_; }
  domain::Accounts& accounts() { return *accounts_; }
  domain::Community& community() { return *community_; }

 private:
  std::unique_ptr<store::Database> db_;
  auth::JwtSigner signer_;
  auth::PasswordHasher hasher_;
  std::unique_ptr<domain::Accounts> accounts_;
  std::unique_ptr<domain::Community> community_;
  http::Router router_;
};

}  // namespace solva::api
