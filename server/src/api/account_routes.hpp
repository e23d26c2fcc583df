#pragma once

#include "auth/bearer.hpp"
#include "domain/accounts.hpp"
#include "http/router.hpp"

namespace solva::api {

/** /api/v1/auth/...: register, login, refresh, logout, heartbeat, me, profile. */
void add_account_routes(http::Router& router, domain::Accounts& accounts);

/** The bearer guard bound to these accounts, for every other route module. */
auth::Authenticator authenticator(domain::Accounts& accounts);

}  // namespace solva::api


