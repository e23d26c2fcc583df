#pragma once
// The account's plan and what it entitles to. The plan is changed by the administrative commands
// (grant-premium, revoke-premium) or, later, by a payment provider.

#include <optional>
#include <string>

#include "common/clock.hpp"
#include "common/result.hpp"
#include "store/database.hpp"

namespace solva::domain {

enum class Plan { free, premium };

struct BillingStatus {
  Plan plan = Plan::free;
  bool can_broadcast_1440p = false;
  std::string premium_price = "19.90";
  std::string premium_cycle = "MONTHLY";
};

class Billing {
 public:
  /** `checkout_url`: the payment provider's checkout page; empty while none is configured. */
  Billing(store::Database& db, Clock clock, std::string checkout_url = {});

  Plan plan_of(const std::string& user_id) const;
  BillingStatus status(const std::string& user_id) const;
  /** 503 "BILLING_UNAVAILABLE" while no provider is configured. */
  Result<std::string> checkout(const std::string& user_id) const;
  /** By e-mail, for the administrative commands. 404 for an unknown e-mail. */
  Status set_plan(std::string_view email, Plan plan);

 private:
  store::Database& db_;
  Clock clock_;
  std::string checkout_url_;
};

const char* plan_name(Plan plan);

}  // namespace solva::domain
