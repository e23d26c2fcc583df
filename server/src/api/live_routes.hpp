#pragma once
// Routes of the live parts: realtime token and HTTP broadcast fallback, media tokens and call end,
// broadcasts, billing.

#include "auth/bearer.hpp"
#include "domain/accounts.hpp"
#include "domain/billing.hpp"
#include "domain/broadcasts.hpp"
#include "domain/direct_messages.hpp"
#include "domain/media.hpp"
#include "http/router.hpp"
#include "realtime/hub.hpp"

namespace solva::api {

void add_realtime_routes(http::Router& router, realtime::Hub& hub, const auth::Authenticator& guard);
void add_media_routes(http::Router& router, domain::Media& media, domain::DirectMessages& dms,
                      domain::Accounts& accounts, const auth::Authenticator& guard);
void add_broadcast_routes(http::Router& router, domain::Broadcasts& broadcasts, domain::Accounts& accounts,
                          const auth::Authenticator& guard);
void add_billing_routes(http::Router& router, domain::Billing& billing, const auth::Authenticator& guard);

}  // namespace solva::api
