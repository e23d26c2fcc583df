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
#include "domain/billing.hpp"
#include "domain/broadcasts.hpp"
#include "domain/direct_messages.hpp"
#include "domain/friends.hpp"
#include "domain/media.hpp"
#include "realtime/hub.hpp"
#include "http/router.hpp"
#include "store/database.hpp"

namespace solva::api {

struct ApplicationOptions {
  std::string db_path;
  std::string token_secret;
  auth::PasswordCost password_cost = auth::PasswordCost::interactive();
  Clock clock = system_clock();
  unsigned read_connections = 8;
  std::string realtime_secret;      // empty: a random one for this process
  std::string realtime_public_key;  // the only apikey the realtime endpoint accepts
  domain::MediaSettings media;
  std::string billing_checkout_url;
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
  realtime::Hub& hub() { return *hub_; }
  domain::Billing& billing() { return *billing_; }
  domain::DirectMessages& direct_messages() { return *dms_; }

 private:
  std::unique_ptr<store::Database> db_;
  auth::JwtSigner signer_;
  auth::PasswordHasher hasher_;
  std::unique_ptr<domain::Accounts> accounts_;
  std::unique_ptr<domain::Community> community_;
  std::unique_ptr<realtime::Hub> hub_;
  std::unique_ptr<domain::DirectMessages> dms_;
  std::unique_ptr<domain::Friends> friends_;
  std::unique_ptr<domain::Billing> billing_;
  std::unique_ptr<domain::Broadcasts> broadcasts_;
  std::unique_ptr<domain::Media> media_;
  http::Router router_;
};

}  // namespace solva::api
