/*
 * Stores and reads two-person conversations, their messages, per-user hiding and active calls, and
 * runs each operation inside one store::read or store::write session. Most operations first call
 * conversation_for, so a caller who does not take part gets the same 404 as for a conversation
 * that does not exist. A conversation row keeps its pair sorted into user_a and user_b, dm_hidden
 * holds one row per user who hid it, and a dm_calls row marks the call in progress. Notices go out
 * only after the write session has returned.
 */
#include "domain/direct_messages.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "common/encoding.hpp"
#include "common/text.hpp"

namespace solva::domain {

using nlohmann::json;
using store::Row;
using store::Session;

namespace {

// The column order must match the indices that message_of reads, so change both together.
constexpr std::string_view kMessageColumns = "id, author_id, body, kind, created_at";

// optional_text turns a NULL author into an empty optional.
DmMessage message_of(const Row& row) {
  return DmMessage{row.text(0), row.optional_text(1), row.text(2), row.text(3), row.text(4)};
}

// Sorting the pair makes (x, y) and (y, x) find the same row; for example, ordered("u2", "u1")
// gives {"u1", "u2"}.
std::pair<std::string, std::string> ordered(const std::string& a, const std::string& b) {
  return a < b ? std::pair{a, b} : std::pair{b, a};
}

// Returns nullopt both for an unknown id and for a user outside the conversation. other_user_id is
// whichever column does not hold user_id.
std::optional<Conversation> conversation_for(Session& s, const std::string& user_id, const std::string& id) {
  auto row = s.query_one("SELECT user_a, user_b FROM dm_conversations WHERE id = ? AND (user_a = ? OR user_b = ?)",
                         {id, user_id, user_id});
  if (!row) return std::nullopt;
  return Conversation{id, row->text(0) == user_id ? row->text(1) : row->text(0)};
}

Error no_conversation() { return not_found("Conversation not found"); }

// The return after the switch covers values outside the three enumerators.
const char* outcome_name(CallOutcome outcome) {
  switch (outcome) {
    case CallOutcome::answered: return "answered";
    case CallOutcome::missed: return "missed";
    case CallOutcome::cancelled: return "cancelled";
  }
  return "missed";
}

}  // namespace

// Matching is exact and case-sensitive; any other text gives nullopt, which the caller can reject.
std::optional<CallOutcome> parse_outcome(std::string_view text) {
  if (text == "answered") return CallOutcome::answered;
  if (text == "missed") return CallOutcome::missed;
  if (text == "cancelled") return CallOutcome::cancelled;
  return std::nullopt;
}

DirectMessages::DirectMessages(store::Database& db, Notices& notices, Clock clock)
    : db_(db), notices_(notices), clock_(std::move(clock)) {}

// The CASE picks the other participant, NOT EXISTS drops the conversations this user hid, and id
// breaks ties between equal activity times so the order stays stable.
std::vector<Conversation> DirectMessages::list(const std::string& user_id) const {
  return store::read(db_, [&](Session& s) {
    std::vector<Conversation> out;
    for (const auto& row : s.query(
             "SELECT c.id, CASE WHEN c.user_a = ? THEN c.user_b ELSE c.user_a END FROM dm_conversations c "
             "WHERE (c.user_a = ? OR c.user_b = ?) AND NOT EXISTS "
             "(SELECT 1 FROM dm_hidden h WHERE h.conversation_id = c.id AND h.user_id = ?) "
             "ORDER BY c.last_activity_at DESC, c.id",
             {user_id, user_id, user_id, user_id})) {
      out.push_back(Conversation{row.text(0), row.text(1)});
    }
    return out;
  });
}

Result<Conversation> DirectMessages::open(const std::string& user_id, std::string_view username, bool* created) {
  // Normalised to match username_key; for example, "  Alice " becomes "alice".
  const std::string key = ascii_lower(trim(username));
  auto other = store::read(db_, [&](Session& s) {
    auto row = s.query_one("SELECT id FROM users WHERE username_key = ?", {key});
    return row ? std::optional<std::string>(row->text(0)) : std::nullopt;
  });
  if (!other) return not_found("User not found");
  if (*other == user_id) return validation("username", "You cannot open a conversation with yourself");
  const auto [a, b] = ordered(user_id, *other);
  // The time is taken once, so a new row gets identical created_at and last_activity_at.
  const std::string now = format_time(clock_());
  bool made = false;
  auto conversation = store::write(db_, [&](Session& s) -> Result<Conversation> {
    auto row = s.query_one("SELECT id FROM dm_conversations WHERE user_a = ? AND user_b = ?", {a, b});
    std::string id;
    if (row) {
      id = row->text(0);
    } else {
      id = new_id();
      s.execute("INSERT INTO dm_conversations (id, user_a, user_b, created_at, last_activity_at) VALUES (?, ?, ?, ?, ?)",
                {id, a, b, now, now});
      made = true;
    }
    // Unhides the conversation for the caller only, whether it was found or just created.
    s.execute("DELETE FROM dm_hidden WHERE conversation_id = ? AND user_id = ?", {id, user_id});
    return Conversation{id, *other};
  });
  // made is set inside the write and reported only afterwards. A null pointer skips the report.
  if (created) *created = made;
  return conversation;
}

Result<Conversation> DirectMessages::find(const std::string& user_id, const std::string& conversation_id) const {
  auto found = store::read(db_, [&](Session& s) { return conversation_for(s, user_id, conversation_id); });
  if (!found) return no_conversation();
  return *found;
}

bool DirectMessages::is_participant(const std::string& user_id, const std::string& conversation_id) const {
  // Any error from find, not only 404, counts as not taking part.
  return find(user_id, conversation_id).ok();
}

Result<DmPage> DirectMessages::messages(const std::string& user_id, const std::string& conversation_id,
                                             const PageQuery& query) const {
  return store::read(db_, [&](Session& s) -> Result<DmPage> {
    if (!conversation_for(s, user_id, conversation_id)) return no_conversation();
    // The limit is clamped to 1..kMaxDmPageSize; for example, 0 becomes 1 and 500 becomes 100.
    const std::int64_t limit = std::clamp(query.limit, 1, kMaxDmPageSize);
    const std::string columns(kMessageColumns);
    DmPage page;
    std::vector<Row> rows;
    // Keyset paging on the (created_at, id) tuple fetches one row more than the limit to learn
    // whether more exist. When both cursors are set, after wins.
    if (query.after) {
      rows = s.query("SELECT " + columns + " FROM dm_messages WHERE conversation_id = ? AND (created_at, id) > (?, ?) "
                     "ORDER BY created_at, id LIMIT ?",
                     {conversation_id, query.after->created_at, query.after->id, limit + 1});
      // has_older is set without a check, because the cursor's own message lies before this page.
      // The query is ascending, so the extra row that gets dropped is the newest.
      page.has_older = true;
      page.has_newer = static_cast<std::int64_t>(rows.size()) > limit;
      if (page.has_newer) rows.pop_back();
    } else {
      if (query.before) {
        // The query sorts descending so that LIMIT keeps the messages nearest the cursor.
        // has_newer is set because the cursor's message lies after them.
        rows = s.query("SELECT " + columns + " FROM dm_messages WHERE conversation_id = ? AND (created_at, id) < (?, ?) "
                       "ORDER BY created_at DESC, id DESC LIMIT ?",
                       {conversation_id, query.before->created_at, query.before->id, limit + 1});
        page.has_newer = true;
      } else {
        rows = s.query("SELECT " + columns + " FROM dm_messages WHERE conversation_id = ? "
                       "ORDER BY created_at DESC, id DESC LIMIT ?",
                       {conversation_id, limit + 1});
      }
      // Example with m1<m2<m3 and limit 2: the query returns m3, m2, m1. That is 3 rows, more than
      // 2, so has_older is set and m1 is dropped. The reverse then yields m2, m3, in the ascending
      // order DmPage promises.
      page.has_older = static_cast<std::int64_t>(rows.size()) > limit;
      if (page.has_older) rows.pop_back();
      std::reverse(rows.begin(), rows.end());
    }
    for (const auto& row : rows) page.messages.push_back(message_of(row));
    return page;
  });
}

Result<DmMessage> DirectMessages::send(const std::string& user_id, const std::string& conversation_id,
                                       std::string_view body) {
  // Trimming comes first, so a body of only whitespace is rejected. Length is measured with
  // utf8_length, not in bytes.
  const std::string text(trim(body));
  if (text.empty()) return validation("body", "Message cannot be empty");
  if (utf8_length(text) > kMaxBodyLength) return validation("body", "Message is too long");
  return store::write(db_, [&](Session& s) -> Result<DmMessage> {
    if (!conversation_for(s, user_id, conversation_id)) return no_conversation();
    // The stored body is the trimmed text, and its time comes from the injected clock.
    DmMessage message{new_id(), user_id, text, "text", format_time(clock_())};
    s.execute("INSERT INTO dm_messages (id, conversation_id, author_id, body, kind, created_at) VALUES (?, ?, ?, ?, ?, ?)",
              {message.id, conversation_id, user_id, message.body, message.kind, message.created_at});
    // Bumping last_activity_at moves the conversation to the top of list for both participants.
    s.execute("UPDATE dm_conversations SET last_activity_at = ? WHERE id = ?", {message.created_at, conversation_id});
    // A new message brings a hidden conversation back for its recipient.
    s.execute("DELETE FROM dm_hidden WHERE conversation_id = ?", {conversation_id});
    return message;
  });
}

Status DirectMessages::set_hidden(const std::string& user_id, const std::string& conversation_id, bool hidden) {
  return store::write(db_, [&](Session& s) -> Status {
    if (!conversation_for(s, user_id, conversation_id)) return no_conversation();
    if (hidden) {
      // Hiding twice does nothing the second time because of ON CONFLICT DO NOTHING. Unhiding a
      // conversation that was not hidden deletes nothing and still succeeds.
      s.execute("INSERT INTO dm_hidden (conversation_id, user_id) VALUES (?, ?) ON CONFLICT DO NOTHING",
                {conversation_id, user_id});
    } else {
      s.execute("DELETE FROM dm_hidden WHERE conversation_id = ? AND user_id = ?", {conversation_id, user_id});
    }
    return success();
  });
}

void DirectMessages::start_call(const std::string& user_id, const Conversation& conversation, bool force) {
  const std::string now = format_time(clock_());
  const bool started = store::write(db_, [&](Session& s) {
    // With force, the old call row is deleted first, so the insert below succeeds and the caller
    // becomes the initiator with a fresh start time.
    if (force) {
      s.execute("DELETE FROM dm_calls WHERE conversation_id = ?", {conversation.id});
    }
    // execute returns the affected row count. 0 means a call row already existed, so nobody is
    // rung.
    return s.execute("INSERT INTO dm_calls (conversation_id, initiator_id, started_at) VALUES (?, ?, ?) "
                     "ON CONFLICT DO NOTHING",
                     {conversation.id, user_id, now}) > 0;
  });
  if (started) {
    notices_.send(conversation.other_user_id,
                  {{"type", "dm_call"}, {"conversation_id", conversation.id}, {"caller_user_id", user_id}});
  }
}

Status DirectMessages::end_call(const std::string& user_id, const CallEnd& end) {
  // A negative duration is rejected before the database is touched.
  if (end.duration_sec < 0) return validation("duration_sec", "Duration cannot be negative");
  // Filled inside the write session so the notices after it can reach the other participant.
  std::optional<Conversation> conversation;
  auto ended = store::write(db_, [&](Session& s) -> Result<bool> {
    conversation = conversation_for(s, user_id, end.conversation_id);
    if (!conversation) return no_conversation();
    // The initiator is read before the delete, so the call record is authored by whoever started
    // the call, not by whoever reports its end.
    auto call = s.query_one("SELECT initiator_id FROM dm_calls WHERE conversation_id = ?", {end.conversation_id});
    if (!call) return false;  // already ended by the other participant's report
    s.execute("DELETE FROM dm_calls WHERE conversation_id = ?", {end.conversation_id});
    const std::string now = format_time(clock_());
    // The record body is JSON such as {"duration_sec":42,"outcome":"answered"}.
    const json record = {{"duration_sec", end.duration_sec}, {"outcome", outcome_name(end.outcome)}};
    s.execute("INSERT INTO dm_messages (id, conversation_id, author_id, body, kind, created_at) VALUES (?, ?, ?, ?, 'call', ?)",
              {new_id(), end.conversation_id, call->text(0), record.dump(), now});
    s.execute("UPDATE dm_conversations SET last_activity_at = ? WHERE id = ?", {now, end.conversation_id});
    return true;
  });
  // An error from the write is passed on. false means someone else already ended the call, so the
  // result is success with no notices.
  if (!ended) return ended.error();
  if (*ended) {
    const json notice = {{"type", "dm_call_end"}, {"conversation_id", end.conversation_id}};
    // Both participants get the notice, the reporting caller included.
    notices_.send(user_id, notice);
    notices_.send(conversation->other_user_id, notice);
  }
  return success();
}

}  // namespace solva::domain
