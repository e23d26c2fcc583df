#pragma once
// Direct conversations between two users, their messages, hiding, and the calls held in them.
// Only the two participants see a conversation; to anyone else it does not exist (404).

#include <optional>
#include <string>
#include <vector>

#include "common/clock.hpp"
#include "common/result.hpp"
#include "domain/cursor.hpp"
#include "domain/notices.hpp"
#include "store/database.hpp"

namespace solva::domain {

struct Conversation {
  std::string id;
  std::string other_user_id;
};

struct DmMessage {
  std::string id;
  std::optional<std::string> author_id;
  std::string body;
  std::string kind;  // "text", or "call" for a call record
  std::string created_at;
};

struct PageQuery {
  std::optional<MessageCursor> after;
  std::optional<MessageCursor> before;
  bool latest = false;
  int limit = 50;
};

struct DmPage {
  std::vector<DmMessage> messages;  // ascending by (created_at, id)
  bool has_older = false;
  bool has_newer = false;
};

inline constexpr int kMaxDmPageSize = 100;
// Longest message body, in characters; keeps one message from filling the database.
inline constexpr std::size_t kMaxBodyLength = 4000;

enum class CallOutcome { answered, missed, cancelled };
std::optional<CallOutcome> parse_outcome(std::string_view text);

struct CallEnd {
  std::string conversation_id;
  std::int64_t duration_sec = 0;
  CallOutcome outcome = CallOutcome::missed;
};

class DirectMessages {
 public:
  DirectMessages(store::Database& db, Notices& notices, Clock clock);

  /** The caller's conversations that are not hidden, most recently active first. */
  std::vector<Conversation> list(const std::string& user_id) const;
  /** Gets or creates the conversation with the user of that username, and unhides it for the caller.
   *  404 unknown user, 422 oneself. `created` tells whether it is new. */
  Result<Conversation> open(const std::string& user_id, std::string_view username, bool* created = nullptr);
  /** 404 unless the caller takes part. */
  Result<Conversation> find(const std::string& user_id, const std::string& conversation_id) const;
  bool is_participant(const std::string& user_id, const std::string& conversation_id) const;

  Result<DmPage> messages(const std::string& user_id, const std::string& conversation_id,
                               const PageQuery& query) const;
  /** Stores a message and unhides the conversation for both participants. */
  Result<DmMessage> send(const std::string& user_id, const std::string& conversation_id, std::string_view body);
  Status set_hidden(const std::string& user_id, const std::string& conversation_id, bool hidden);

  /** Starts the conversation's call when none is active (or always, with `force`) and rings the other
   *  participant with "dm_call". The caller must take part (checked by the caller of this). */
  void start_call(const std::string& user_id, const Conversation& conversation, bool force);
  /** Ends the active call: writes its one call record, authored by whoever started it, and sends
   *  "dm_call_end" to both. Later reports of the same call change nothing. */
  Status end_call(const std::string& user_id, const CallEnd& end);

 private:
  store::Database& db_;
  Notices& notices_;
  Clock clock_;
};

}  // namespace solva::domain
