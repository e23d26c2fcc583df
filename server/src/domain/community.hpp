#pragma once
// Guilds, their channels, members, invites and channel messages, with who may do what:
// - a non-member gets 404 for everything in a guild (it never learns the guild exists);
// - any member reads, posts messages and fetches the invite code;
// - owner and admin rename the guild and create, rename and delete channels (others: 403);
// - the owner alone changes roles, and cannot leave (409).
// Live listeners of a guild's channels are dropped once leaving the guild or deleting the channel is durable.

#include <optional>
#include <string>
#include <vector>

#include "common/clock.hpp"
#include "common/result.hpp"
#include "domain/accounts.hpp"
#include "domain/channel_listeners.hpp"
#include "domain/cursor.hpp"
#include "store/database.hpp"

namespace solva::domain {

struct Guild {
  std::string id;
  std::string name;
  std::string owner_id;
};

struct Channel {
  std::string id;
  std::string guild_id;
  std::string slug;
  std::string type;  // "text" or "voice"
};

struct Member {
  std::string id;
  std::string guild_id;
  std::string role;  // "owner", "admin" or "member"
  std::string joined_at;
  User user;
};

struct Message {
  std::string id;
  std::string channel_id;
  std::string body;
  std::string kind;
  std::string created_at;
  std::optional<User> author;
};

struct PageRequest {
  std::optional<MessageCursor> after;   // only messages after this one
  std::optional<MessageCursor> before;  // only messages before this one
  int limit = 50;
  bool latest = false;  // the newest page; also what a request without positions gets
};

struct MessagePage {
  std::vector<Message> messages;  // oldest first
  std::optional<MessageCursor> prev;  // null exactly when nothing older exists
  std::optional<MessageCursor> next;  // null exactly when nothing newer exists
};

inline constexpr int kDefaultPageSize = 50;
inline constexpr int kMaxPageSize = 100;

class Community {
 public:
  Community(store::Database& db, ChannelListeners& listeners, Clock clock);

  std::vector<Guild> guilds_of(const std::string& user_id);
  /** Makes the caller the owner and creates the text channel "geral". */
  Result<Guild> create_guild(const std::string& user_id, std::string_view name);
  Result<Guild> rename_guild(const std::string& user_id, const std::string& guild_id, std::string_view name);
  Result<std::string> invite_code(const std::string& user_id, const std::string& guild_id);
  /** Joining a guild one already belongs to changes nothing and answers the guild. */
  Result<Guild> join(const std::string& user_id, std::string_view invite_code);
  Status leave(const std::string& user_id, const std::string& guild_id);

  Result<std::vector<Channel>> channels(const std::string& user_id, const std::string& guild_id);
  Result<Channel> create_channel(const std::string& user_id, const std::string& guild_id, std::string_view slug,
                                 std::string_view type);
  Result<Channel> rename_channel(const std::string& user_id, const std::string& channel_id, std::string_view slug);
  Status delete_channel(const std::string& user_id, const std::string& channel_id);

  Result<std::vector<Member>> members(const std::string& user_id, const std::string& guild_id);
  Result<Member> set_role(const std::string& user_id, const std::string& guild_id, const std::string& target_user_id,
                          std::string_view role);

  Result<MessagePage> messages(const std::string& user_id, const std::string& channel_id, const PageRequest& page);
  Result<Message> post_message(const std::string& user_id, const std::string& channel_id, std::string_view body);

 private:
  store::Database& db_;
  ChannelListeners& listeners_;
  Clock clock_;
};

/** Problems of a channel slug ([a-z0-9-]{1,80}), a guild name (trimmed, 1 to 100) and a message body. */
std::optional<std::string> slug_problem(std::string_view slug);
std::optional<std::string> guild_name_problem(std::string_view trimmed_name);
std::optional<std::string> body_problem(std::string_view body);

}  // namespace solva::domain
