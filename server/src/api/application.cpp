#include "api/application.hpp"

#include "api/account_routes.hpp"
#include "api/community_routes.hpp"
#include "store/schema.hpp"
#include "store/sqlite.hpp"

namespace solva::api {

Application::Application(const ApplicationOptions& options)
    : db_(store::open_sqlite({options.db_path, options.read_connections}, store::schema())),
      signer_(options.token_secret),
      hasher_(options.password_cost),
      accounts_(std::make_unique<domain::Accounts>(*db_, signer_, hasher_, options.clock)),
      community_(std::make_unique<domain::Community>(*db_, options.clock)) {
  add_account_routes(router_, *accounts_);
  add_community_routes(router_, *accounts_, *community_);
}

Application::~Application() = default;

}  // namespace solva::api
