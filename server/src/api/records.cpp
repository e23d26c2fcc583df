/*
 * Builds the JSON records for users and sessions. user_summary is the base record, whose online
 * flag comes from Accounts::is_online. own_user adds the email, and session_payload embeds
 * own_user beside the token pair.
 */
#include "api/records.hpp"

namespace solva::api {

nlohmann::json user_summary(const domain::User& user, const domain::Accounts& accounts) {
  return {{"id", user.id},
          {"username", user.username},
          {"display_name", user.display_name},
          {"online", accounts.is_online(user.last_seen_at)}};
}

nlohmann::json own_user(const domain::User& user, const domain::Accounts& accounts) {
  auto record = user_summary(user, accounts);
  record["email"] = user.email;
  return record;
}

nlohmann::json session_payload(const domain::SessionGrant& grant, const domain::Accounts& accounts) {
  // expires_at is the access token's expiry; token_type is always "Bearer".
  return {{"access_token", grant.access_token},
          {"refresh_token", grant.refresh_token},
          {"token_type", "Bearer"},
          {"expires_at", grant.access_expires_at},
          {"user", own_user(grant.user, accounts)}};
}

}  // namespace solva::api
