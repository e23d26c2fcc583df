#pragma once
// The wire shapes of records (snake_case JSON).

#include <nlohmann/json.hpp>

#include "domain/accounts.hpp"

namespace solva::api {

/** A user as others see it: id, username, display_name, online. */
nlohmann::json user_summary(const domain::User& user, const domain::Accounts& accounts);
/** The signed-in user's own record: the summary plus email. */
nlohmann::json own_user(const domain::User& user, const domain::Accounts& accounts);
/** `data` of sign-up, sign-in and refresh. */
nlohmann::json session_payload(const domain::SessionGrant& grant, const domain::Accounts& accounts);

}  // namespace solva::api
