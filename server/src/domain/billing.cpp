/*
 * Stores each user's plan in user_plans and derives entitlements from it. A missing row, or any
 * stored value other than "premium", means free. set_plan finds the user by the same lowercased
 * e-mail key accounts use and upserts the row. checkout returns a single configured URL for
 * everyone.
 */
#include "domain/billing.hpp"

#include "common/text.hpp"

namespace solva::domain {

using store::Session;

const char* plan_name(Plan plan) { return plan == Plan::premium ? "premium" : "free"; }

Billing::Billing(store::Database& db, Clock clock, std::string checkout_url)
    : db_(db), clock_(std::move(clock)), checkout_url_(std::move(checkout_url)) {}

Plan Billing::plan_of(const std::string& user_id) const {
  return store::read(db_, [&](Session& s) {
    auto row = s.query_one("SELECT plan FROM user_plans WHERE user_id = ?", {user_id});
    return row && row->text(0) == "premium" ? Plan::premium : Plan::free;
  });
}

BillingStatus Billing::status(const std::string& user_id) const {
  BillingStatus status;
  status.plan = plan_of(user_id);
  // 1440p broadcasting is the only entitlement, and it follows the plan alone.
  status.can_broadcast_1440p = status.plan == Plan::premium;
  return status;
}

// The user id is not used, so every user gets the same checkout URL.
Result<std::string> Billing::checkout(const std::string&) const {
  if (checkout_url_.empty()) {
    return Error{ErrorKind::unavailable, "BILLING_UNAVAILABLE", "Billing is not available on this server", {}};
  }
  return checkout_url_;
}

Status Billing::set_plan(std::string_view email, Plan plan) {
  const std::string key = ascii_lower(trim(email));
  return store::write(db_, [&](Session& s) -> Status {
    auto user = s.query_one("SELECT id FROM users WHERE email_key = ?", {key});
    if (!user) return not_found("No account with that e-mail");
    // An upsert: granting a plan the user already has just refreshes updated_at.
    s.execute("INSERT INTO user_plans (user_id, plan, updated_at) VALUES (?, ?, ?) "
              "ON CONFLICT (user_id) DO UPDATE SET plan = excluded.plan, updated_at = excluded.updated_at",
              {user->text(0), plan_name(plan), format_time(clock_())});
    return success();
  });
}

}  // namespace solva::domain
