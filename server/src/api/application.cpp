/*
 * Builds the whole server graph in one constructor: it opens the SQLite store with the schema,
 * then creates the domain services in dependency order, each holding references to services built
 * before it, and registers the route modules on the shared router. The order matters: Hub comes
 * before Community, DirectMessages and Friends; Billing comes before Broadcasts; DirectMessages
 * and Broadcasts come before Media. Account and community routes build their own guard, and the
 * other modules share the one made below.
 */
#include "api/application.hpp"

#include "api/account_routes.hpp"
#include "api/community_routes.hpp"
#include "api/live_routes.hpp"
#include "api/social_routes.hpp"
#include "common/encoding.hpp"
#include "store/schema.hpp"
#include "store/sqlite.hpp"

namespace solva::api {

Application::Application(const ApplicationOptions& options)
    : db_(store::open_sqlite({options.db_path, options.read_connections}, store::schema())),
      signer_(options.token_secret),
      hasher_(options.password_cost),
      accounts_(std::make_unique<domain::Accounts>(*db_, signer_, hasher_, options.clock)) {
  // An empty realtime_secret is replaced by 32 random bytes, base64url-encoded. A secret made this
  // way lasts only as long as this process.
  hub_ = std::make_unique<realtime::Hub>(
      *db_, options.realtime_secret.empty() ? base64url_encode(random_bytes(32)) : options.realtime_secret,
      options.realtime_public_key, options.clock);
  community_ = std::make_unique<domain::Community>(*db_, *hub_, options.clock);
  add_account_routes(router_, *accounts_);
  add_community_routes(router_, *accounts_, *community_);
  const auto guard = authenticator(*accounts_);
  dms_ = std::make_unique<domain::DirectMessages>(*db_, *hub_, options.clock);
  friends_ = std::make_unique<domain::Friends>(*db_, *hub_, options.clock);
  billing_ = std::make_unique<domain::Billing>(*db_, options.clock, options.billing_checkout_url);
  broadcasts_ = std::make_unique<domain::Broadcasts>(*db_, *billing_, options.clock);
  media_ = std::make_unique<domain::Media>(*db_, *dms_, *broadcasts_, options.media, options.clock);
  add_direct_message_routes(router_, *dms_, *accounts_, guard);
  add_friend_routes(router_, *friends_, *accounts_, guard);
  add_realtime_routes(router_, *hub_, guard);
  add_media_routes(router_, *media_, *dms_, *accounts_, guard);
  add_broadcast_routes(router_, *broadcasts_, *accounts_, guard);
  add_billing_routes(router_, *billing_, guard);
}

// Members are destroyed in reverse declaration order, so router_ and its handlers go first and db_
// goes last.
Application::~Application() = default;

}  // namespace solva::api
