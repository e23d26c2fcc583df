/*
 * Declares two functions that register route handlers on a router; each takes the domain store it
 * serves, the account store and an authenticator that guards the requests.
 */
#pragma once
// Routes of direct messages (/api/v1/dms...) and friends (/api/v1/friends...).

#include "auth/bearer.hpp"
#include "domain/accounts.hpp"
#include "domain/direct_messages.hpp"
#include "domain/friends.hpp"
#include "http/router.hpp"

namespace solva::api {

void add_direct_message_routes(http::Router& router, domain::DirectMessages& dms, domain::Accounts& accounts,
                               const auth::Authenticator& guard);
void add_friend_routes(http::Router& router, domain::Friends& friends, domain::Accounts& accounts, const auth::Authenticator& guard);

}  // namespace solva::api
