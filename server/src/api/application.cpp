#include "api/application.hpp"

#include "api/account_routes.hpp"
#include "store/schema.hpp"
#include "store/sqlite.hpp"

namespace solva::api {

Application::Application(const ApplicationOptions& options)
    : db_(store::open_sqlite({options.db_path, options.read_connections}, store::schema())),
      signer_(options.token_secret),
      hasher_(options.password_cost),
      accounts_(std::make_unique<domain::Accounts>(*db_, signer_, hasher_, options.clock)) {
  add_account_routes(router_, *accounts_);
}

Application::~Application() = default;

}  // namespace solva::api
