/*
 * Keeps one-way friend requests and mutual friendships, with each method running in one store read
 * or write session. A friendship is stored once per pair, with the ids sorted into user_a and
 * user_b, while a request keeps its from_user and to_user direction. Accepting deletes the request
 * and inserts the friendship. send and accept notify the other user only after their write
 * succeeds. unfriend, decline and cancel put the owner in the DELETE's WHERE clause and treat zero
 * deleted rows as 404.
 */
#include "domain/friends.hpp"

#include "common/encoding.hpp"
#include "common/text.hpp"

namespace solva::domain {

using store::Session;

namespace {

// The smaller id goes first, so a pair maps to one friendships row whichever user asks.
std::pair<std::string, std::string> ordered(const std::string& a, const std::string& b) {
  return a < b ? std::pair{a, b} : std::pair{b, a};
}

std::optional<FriendRequest> request_by_id(Session& s, const std::string& id) {
  auto row = s.query_one("SELECT id, from_user, to_user, created_at FROM friend_requests WHERE id = ?", {id});
  if (!row) return std::nullopt;
  return FriendRequest{row->text(0), row->text(1), row->text(2), row->text(3)};
}

Error no_request() { return not_found("Friend request not found"); }

}  // namespace

Friends::Friends(store::Database& db, Notices& notices, Clock clock)
    : db_(db), notices_(notices), clock_(std::move(clock)) {}

std::vector<std::string> Friends::list(const std::string& user_id) const {
  return store::read(db_, [&](Session& s) {
    std::vector<std::string> out;
    // The CASE returns the other user's id. Ties in created_at are broken by the pair's ids for a
    // stable order.
    for (const auto& row : s.query("SELECT CASE WHEN user_a = ? THEN user_b ELSE user_a END FROM friendships "
                                   "WHERE user_a = ? OR user_b = ? ORDER BY created_at, user_a, user_b",
                                   {user_id, user_id, user_id})) {
      out.push_back(row.text(0));
    }
    return out;
  });
}

Status Friends::unfriend(const std::string& user_id, const std::string& friend_id) {
  const auto [a, b] = ordered(user_id, friend_id);
  return store::write(db_, [&](Session& s) -> Status {
    // Zero deleted rows covers both "not friends" and an unknown id.
    if (s.execute("DELETE FROM friendships WHERE user_a = ? AND user_b = ?", {a, b}) == 0) {
      return not_found("Friend not found");
    }
    return success();
  });
}

std::vector<FriendRequest> Friends::requests(const std::string& user_id, RequestBox box) const {
  // Both boxes sort by created_at, then id. The box only chooses between the to_user and from_user
  // columns.
  const char* sql = box == RequestBox::incoming
                        ? "SELECT id, from_user, to_user, created_at FROM friend_requests WHERE to_user = ? ORDER BY created_at, id"
                        : "SELECT id, from_user, to_user, created_at FROM friend_requests WHERE from_user = ? ORDER BY created_at, id";
  return store::read(db_, [&](Session& s) {
    std::vector<FriendRequest> out;
    for (const auto& row : s.query(sql, {user_id})) {
      out.push_back(FriendRequest{row.text(0), row.text(1), row.text(2), row.text(3)});
    }
    return out;
  });
}

Result<FriendRequest> Friends::send(const std::string& user_id, std::string_view username) {
  const std::string key = ascii_lower(trim(username));
  // A name that is empty after trimming, such as "   ", gets 422 before any query runs.
  if (key.empty()) return validation("username", "Username is required");
  auto sent = store::write(db_, [&](Session& s) -> Result<FriendRequest> {
    auto other = s.query_one("SELECT id FROM users WHERE username_key = ?", {key});
    if (!other) return not_found("User not found");
    const std::string to = other->text(0);
    if (to == user_id) return validation("username", "You cannot send a friend request to yourself");
    const auto [a, b] = ordered(user_id, to);
    // The checks run in this order: user exists, not oneself, not already friends, no request
    // either way. So if B has already asked A, A's request to B gets 409 request_pending rather
    // than becoming a friendship.
    if (s.query_one("SELECT 1 FROM friendships WHERE user_a = ? AND user_b = ?", {a, b})) {
      return conflict("already_friends", "You are already friends");
    }
    if (s.query_one("SELECT 1 FROM friend_requests WHERE (from_user = ? AND to_user = ?) OR (from_user = ? AND to_user = ?)",
                    {user_id, to, to, user_id})) {
      return conflict("request_pending", "A friend request is already pending");
    }
    FriendRequest request{new_id(), user_id, to, format_time(clock_())};
    s.execute("INSERT INTO friend_requests (id, from_user, to_user, created_at) VALUES (?, ?, ?, ?)",
              {request.id, request.from_user_id, request.to_user_id, request.created_at});
    return request;
  });
  // The recipient is notified only when the request was stored.
  if (sent) notices_.send(sent->to_user_id, {{"type", "friend_request"}, {"request_id", sent->id}});
  return sent;
}

Result<FriendRequest> Friends::accept(const std::string& user_id, const std::string& request_id) {
  auto accepted = store::write(db_, [&](Session& s) -> Result<FriendRequest> {
    auto request = request_by_id(s, request_id);
    // A missing request and one addressed to someone else give the same 404, so a sender cannot
    // accept their own request.
    if (!request || request->to_user_id != user_id) return no_request();
    const auto [a, b] = ordered(request->from_user_id, request->to_user_id);
    s.execute("DELETE FROM friend_requests WHERE id = ?", {request_id});
    // ON CONFLICT DO NOTHING keeps accept from failing when the friendship row already exists. The
    // returned request is the one read before the delete.
    s.execute("INSERT INTO friendships (user_a, user_b, created_at) VALUES (?, ?, ?) ON CONFLICT DO NOTHING",
              {a, b, format_time(clock_())});
    return *request;
  });
  if (accepted) notices_.send(accepted->from_user_id, {{"type", "friend_accepted"}, {"request_id", request_id}});
  return accepted;
}

Status Friends::decline(const std::string& user_id, const std::string& request_id) {
  return store::write(db_, [&](Session& s) -> Status {
    // to_user in the WHERE clause limits decline to the recipient. cancel below does the same for
    // the sender with from_user.
    if (s.execute("DELETE FROM friend_requests WHERE id = ? AND to_user = ?", {request_id, user_id}) == 0) {
      return no_request();
    }
    return success();
  });
}

Status Friends::cancel(const std::string& user_id, const std::string& request_id) {
  return store::write(db_, [&](Session& s) -> Status {
    if (s.execute("DELETE FROM friend_requests WHERE id = ? AND from_user = ?", {request_id, user_id}) == 0) {
      return no_request();
    }
    return success();
  });
}

}  // namespace solva::domain
