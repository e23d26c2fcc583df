#pragma once

#include "domain/accounts.hpp"
#include "domain/community.hpp"
#include "http/router.hpp"

namespace solva::api {

/** /api/v1/guilds/..., /api/v1/channels/...: guilds, channels, members, invites and channel messages. */
void add_community_routes(http::Router& router, domain::Accounts& accounts, domain::Community& community);

/** Reads cursor, before, limit and latest from a listing's query; 422 for malformed ones. */
Result<domain::PageRequest> page_request(const http::Request& request);

}  // namespace solva::api
