#pragma once
// Friend requests and friendships. A request goes one way; accepting it makes both users friends.
// The recipient hears of a new request, and the sender of its acceptance, through their inbox.

#include <optional>
#include <string>
#include <vector>

#include "common/clock.hpp"
#include "common/result.hpp"
#include "domain/notices.hpp"
#include "store/database.hpp"

namespace solva::domain {

struct FriendRequest {
  std::string id;
  std::string from_user_id;
  std::string to_user_id;
  std::string created_at;
};

enum class RequestBox { incoming, outgoing };

class Friends {
 public:
  Friends(store::Database& db, Notices& notices, Clock clock);

  /** User ids of the caller's friends, in the order they became friends. */
  std::vector<std::string> list(const std::string& user_id) const;
  /** 404 when they are not friends. */
  Status unfriend(const std::string& user_id, const std::string& friend_id);

  std::vector<FriendRequest> requests(const std::string& user_id, RequestBox box) const;
  /** 404 no such user, 422 oneself, 409 already friends or a request pending either way. */
  Result<FriendRequest> send(const std::string& user_id, std::string_view username);
  /** Only the recipient may accept or decline, only the sender cancel; anyone else gets 404. */
  Result<FriendRequest> accept(const std::string& user_id, const std::string& request_id);
  Status decline(const std::string& user_id, const std::string& request_id);
  Status cancel(const std::string& user_id, const std::string& request_id);

 private:
  store::Database& db_;
  Notices& notices_;
  Clock clock_;
};

}  // namespace solva::domain
