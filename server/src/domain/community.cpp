/*
 * Implements the guild, channel, member and message operations of Community on top of store
 * sessions. Each public method runs its work inside one store::read or store::write callback, and
 * its first step is role_in or channel_for, so a caller without a membership row gets not-found
 * before anything else. leave and delete_channel call ChannelListeners only after their write
 * returns success. Message history is paged by the (created_at, id) pair, using statement texts
 * that page_statements builds once. The free functions slug_problem, guild_name_problem and
 * body_problem hold the input limits used here.
 */
#include "domain/community.hpp"

#include <algorithm>

#include "common/encoding.hpp"
#include "common/text.hpp"

namespace solva::domain {

namespace {

constexpr std::size_t kMaxGuildName = 100;
constexpr std::size_t kMaxSlug = 80;
constexpr std::size_t kMaxBody = 4000;
// Codes draw from a 31-symbol alphabet (23 letters plus the digits 2 to 9), so there are 31^8
// possible codes.
constexpr std::size_t kInviteCodeLength = 8;
// Upper-case letters and digits without the look-alikes I, L, O, 0 and 1.
constexpr std::string_view kInviteAlphabet = "ABCDEFGHJKMNPQRSTUVWXYZ23456789";
// Every guild starts with this text channel, and delete_channel refuses to remove a guild's last
// text channel.
constexpr std::string_view kFirstChannel = "geral";

using store::Row;
using store::Session;

// Column positions must match the SELECTs: guilds give id, name, owner_id; channels give id,
// guild_id, slug, type.
Guild guild_from(const Row& row) { return {row.text(0), row.text(1), row.text(2)}; }
Channel channel_from(const Row& row) { return {row.text(0), row.text(1), row.text(2), row.text(3)}; }

constexpr std::string_view kSelectGuild = "SELECT id, name, owner_id FROM guilds WHERE id = ?";
constexpr std::string_view kSelectChannel = "SELECT id, guild_id, slug, type FROM channels WHERE id = ?";

// An empty result means the user is not a member. Callers turn that into a not-found error, so a
// non-member cannot tell a missing guild from one it does not belong to.
std::optional<std::string> role_in(Session& s, const std::string& guild_id, const std::string& user_id) {
  auto row = s.query_one("SELECT role FROM guild_members WHERE guild_id = ? AND user_id = ?", {guild_id, user_id});
  if (!row) return std::nullopt;
  return row->text(0);
}

bool may_manage(const std::string& role) { return role == "owner" || role == "admin"; }

Error guild_not_found() { return not_found("Guild not found"); }
Error channel_not_found() { return not_found("Channel not found"); }
Error channel_exists() { return conflict("channel_exists", "A channel of this type with this name already exists"); }

/** The channel and the caller's role in its guild; 404 when either is missing. */
Result<std::pair<Channel, std::string>> channel_for(Session& s, const std::string& user_id,
                                                    const std::string& channel_id) {
  // An unknown channel and a channel in a guild the caller is not in both give the same "Channel
  // not found".
  auto row = s.query_one(kSelectChannel, {channel_id});
  if (!row) return channel_not_found();
  Channel channel = channel_from(*row);
  auto role = role_in(s, channel.guild_id, user_id);
  if (!role) return channel_not_found();
  return std::pair{std::move(channel), std::move(*role)};
}

// Takes the row by rvalue so the texts can be moved out. Columns 5 to 8 come from a LEFT JOIN on
// users, so a null id at column 5 means no user row matched and author stays empty. The email
// field is set to "" because kMessageColumns does not select it.
Message message_from(Row&& row) {
  Message message{row.take_text(0), row.take_text(1), row.take_text(2), row.take_text(3), row.take_text(4),
                  std::nullopt};
  if (!row.is_null(5))
    message.author = User{row.take_text(5), "", row.take_text(6), row.take_text(7), row.take_optional_text(8)};
  return message;
}

// The trailing space is needed because each page statement appends its WHERE clause directly to
// this text.
constexpr std::string_view kMessageColumns =
    "SELECT m.id, m.channel_id, m.body, m.kind, m.created_at, u.id, u.username, u.display_name, u.last_seen_at "
    "FROM channel_messages m LEFT JOIN users u ON u.id = m.author_id ";

// The statements of a message page, each text built once (it is also the key of its prepared statement).
struct PageStatements {
  std::string between, after, before, newest;
  std::string exists_before, exists_after, exists_up_to, exists_from;
};

// The function-local static is built on the first call, and C++ makes that initialisation
// thread-safe. Later calls return the same strings.
const PageStatements& page_statements() {
  static const PageStatements statements = [] {
    const std::string columns(kMessageColumns);
    // Compares the row value (created_at, id) with the bound cursor pair, so messages with equal
    // timestamps are still ordered by id.
    auto exists = [](std::string_view comparison) {
      return "SELECT 1 FROM channel_messages WHERE channel_id = ? AND (created_at, id) " + std::string(comparison) +
             " (?, ?) LIMIT 1";
    };
    // Initialisers bind by field order: between, after, before, newest, then the exists checks for
    // <, >, <= and >=. The before and newest statements sort descending so that LIMIT keeps the
    // messages nearest the cursor, or the newest ones.
    return PageStatements{
        columns + "WHERE m.channel_id = ? AND (m.created_at, m.id) > (?, ?) AND (m.created_at, m.id) < (?, ?) "
                  "ORDER BY m.created_at, m.id LIMIT ?",
        columns + "WHERE m.channel_id = ? AND (m.created_at, m.id) > (?, ?) ORDER BY m.created_at, m.id LIMIT ?",
        columns + "WHERE m.channel_id = ? AND (m.created_at, m.id) < (?, ?) "
                  "ORDER BY m.created_at DESC, m.id DESC LIMIT ?",
        columns + "WHERE m.channel_id = ? ORDER BY m.created_at DESC, m.id DESC LIMIT ?",
        exists("<"),
        exists(">"),
        exists("<="),
        exists(">=")};
  }();
  return statements;
}

// Draws random codes until one is not used by any guild. The lookup runs in the caller's session,
// and there is no cap on retries.
std::string new_invite_code(Session& s) {
  for (;;) {
    std::string code = random_text(kInviteAlphabet, kInviteCodeLength);
    if (!s.query_one("SELECT 1 FROM guilds WHERE invite_code = ?", {code})) return code;
  }
}

}  // namespace

// Checks bytes, so any non-ASCII byte fails. For example, "my-room" passes and "My-Room" fails.
std::optional<std::string> slug_problem(std::string_view slug) {
  if (slug.empty() || slug.size() > kMaxSlug) return "Slug must be 1 to 80 characters";
  for (char c : slug)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'))
      return "Slug may only contain lower-case letters, digits and hyphens";
  return std::nullopt;
}

std::optional<std::string> guild_name_problem(std::string_view trimmed_name) {
  if (trimmed_name.empty()) return "Name is required";
  // Counts UTF-8 code points rather than bytes, so 100 "é" characters (200 bytes) still pass.
  if (utf8_length(trimmed_name) > kMaxGuildName) return "Name must be at most 100 characters";
  return std::nullopt;
}

std::optional<std::string> body_problem(std::string_view body) {
  // A whitespace-only body is refused. The length limit, however, counts the untrimmed body, and
  // post_message stores it untrimmed.
  if (trim(body).empty()) return "Message body is required";
  if (utf8_length(body) > kMaxBody) return "Message body must be at most 4000 characters";
  return std::nullopt;
}

Community::Community(store::Database& db, ChannelListeners& listeners, Clock clock)
    : db_(db), listeners_(listeners), clock_(std::move(clock)) {}

std::vector<Guild> Community::guilds_of(const std::string& user_id) {
  return store::read(db_, [&](Session& s) {
    std::vector<Guild> guilds;
    // Guilds come back in the order the user joined them, with guild id breaking ties.
    for (const auto& row : s.query("SELECT g.id, g.name, g.owner_id FROM guild_members m JOIN guilds g ON g.id = "
                                   "m.guild_id WHERE m.user_id = ? ORDER BY m.joined_at, g.id",
                                   {user_id}))
      guilds.push_back(guild_from(row));
    return guilds;
  });
}

Result<Guild> Community::create_guild(const std::string& user_id, std::string_view name) {
  std::string trimmed(trim(name));
  // The name is validated before any write is opened. Here, unlike rename_guild, no membership
  // applies yet.
  if (auto problem = guild_name_problem(trimmed)) return validation("name", *problem);
  return store::write(db_, [&](Session& s) -> Result<Guild> {
    auto now = format_time(clock_());
    Guild guild{new_id(), trimmed, user_id};
    // In one write callback, this inserts the guild with a fresh invite code, the creator's
    // 'owner' membership and the first text channel, all stamped with the same time.
    s.execute("INSERT INTO guilds (id, name, owner_id, invite_code, created_at) VALUES (?, ?, ?, ?, ?)",
              {guild.id, guild.name, user_id, new_invite_code(s), now});
    s.execute("INSERT INTO guild_members (id, guild_id, user_id, role, joined_at) VALUES (?, ?, ?, 'owner', ?)",
              {new_id(), guild.id, user_id, now});
    s.execute("INSERT INTO channels (id, guild_id, slug, type, created_at) VALUES (?, ?, ?, 'text', ?)",
              {new_id(), guild.id, std::string(kFirstChannel), now});
    return guild;
  });
}

Result<Guild> Community::rename_guild(const std::string& user_id, const std::string& guild_id, std::string_view name) {
  std::string trimmed(trim(name));
  return store::write(db_, [&](Session& s) -> Result<Guild> {
    auto role = role_in(s, guild_id, user_id);
    if (!role) return guild_not_found();
    if (!may_manage(*role)) return forbidden();
    // Validation comes after the role checks. A non-member with a bad name therefore gets 404, and
    // a plain member gets 403, before any 422.
    if (auto problem = guild_name_problem(trimmed)) return validation("name", *problem);
    s.execute("UPDATE guilds SET name = ? WHERE id = ?", {trimmed, guild_id});
    return guild_from(*s.query_one(kSelectGuild, {guild_id}));
  });
}

Result<std::string> Community::invite_code(const std::string& user_id, const std::string& guild_id) {
  return store::read(db_, [&](Session& s) -> Result<std::string> {
    // Any role may read the code. The guild row itself is only read after membership is confirmed.
    if (!role_in(s, guild_id, user_id)) return guild_not_found();
    return s.query_one("SELECT invite_code FROM guilds WHERE id = ?", {guild_id})->text(0);
  });
}

Result<Guild> Community::join(const std::string& user_id, std::string_view invite_code) {
  // Only surrounding whitespace is trimmed and ASCII letters are upper-cased, so " abcd2345 "
  // matches the stored "ABCD2345".
  std::string code = ascii_upper(trim(invite_code));
  return store::write(db_, [&](Session& s) -> Result<Guild> {
    auto row = s.query_one("SELECT id, name, owner_id FROM guilds WHERE invite_code = ?", {code});
    if (!row) return not_found("Invite not found");
    Guild guild = guild_from(*row);
    // ON CONFLICT DO NOTHING keeps an existing membership as it is. An admin who joins again stays
    // admin, with the original joined_at.
    s.execute(
        "INSERT INTO guild_members (id, guild_id, user_id, role, joined_at) VALUES (?, ?, ?, 'member', ?) "
        "ON CONFLICT (guild_id, user_id) DO NOTHING",
        {new_id(), guild.id, user_id, format_time(clock_())});
    return guild;
  });
}

Status Community::leave(const std::string& user_id, const std::string& guild_id) {
  std::vector<std::string> channel_ids;
  auto left = store::write(db_, [&](Session& s) -> Status {
    auto role = role_in(s, guild_id, user_id);
    if (!role) return guild_not_found();
    // Refused with 409 because the guild would be left without its owner.
    if (*role == "owner") return conflict("owner_cannot_leave", "The owner cannot leave the guild");
    s.execute("DELETE FROM guild_members WHERE guild_id = ? AND user_id = ?", {guild_id, user_id});
    // The ids of all the guild's channels, text and voice, are gathered inside the write. The
    // listeners are revoked only after the write has returned success.
    for (const auto& row : s.query("SELECT id FROM channels WHERE guild_id = ?", {guild_id}))
      channel_ids.push_back(row.text(0));
    return success();
  });
  // On any failure, such as not-found or owner_cannot_leave, no listener is touched.
  if (left) listeners_.revoke(user_id, channel_ids);
  return left;
}

Result<std::vector<Channel>> Community::channels(const std::string& user_id, const std::string& guild_id) {
  return store::read(db_, [&](Session& s) -> Result<std::vector<Channel>> {
    if (!role_in(s, guild_id, user_id)) return guild_not_found();
    std::vector<Channel> channels;
    for (const auto& row : s.query("SELECT id, guild_id, slug, type FROM channels WHERE guild_id = ? "
                                   "ORDER BY created_at, id",
                                   {guild_id}))
      channels.push_back(channel_from(row));
    return channels;
  });
}

Result<Channel> Community::create_channel(const std::string& user_id, const std::string& guild_id,
                                          std::string_view slug, std::string_view type) {
  return store::write(db_, [&](Session& s) -> Result<Channel> {
    auto role = role_in(s, guild_id, user_id);
    if (!role) return guild_not_found();
    if (!may_manage(*role)) return forbidden();
    FieldErrors problems;
    // Slug and type problems are collected together, so a single 422 can report both fields.
    if (auto problem = slug_problem(slug)) problems["slug"].push_back(*problem);
    if (type != "text" && type != "voice") problems["type"].push_back("Type must be \"text\" or \"voice\"");
    if (!problems.empty()) return validation(std::move(problems));
    // Uniqueness is per guild and per type, so a text channel and a voice channel may share a
    // slug.
    if (s.query_one("SELECT 1 FROM channels WHERE guild_id = ? AND type = ? AND slug = ?",
                    {guild_id, std::string(type), std::string(slug)}))
      return channel_exists();
    Channel channel{new_id(), guild_id, std::string(slug), std::string(type)};
    s.execute("INSERT INTO channels (id, guild_id, slug, type, created_at) VALUES (?, ?, ?, ?, ?)",
              {channel.id, guild_id, channel.slug, channel.type, format_time(clock_())});
    return channel;
  });
}

Result<Channel> Community::rename_channel(const std::string& user_id, const std::string& channel_id,
                                          std::string_view slug) {
  return store::write(db_, [&](Session& s) -> Result<Channel> {
    auto found = channel_for(s, user_id, channel_id);
    if (!found) return found.error();
    auto& [channel, role] = found.value();
    if (!may_manage(role)) return forbidden();
    if (auto problem = slug_problem(slug)) return validation("slug", *problem);
    // Excluding the channel itself lets a rename to its current slug succeed. The type never
    // changes on rename.
    if (s.query_one("SELECT 1 FROM channels WHERE guild_id = ? AND type = ? AND slug = ? AND id <> ?",
                    {channel.guild_id, channel.type, std::string(slug), channel.id}))
      return channel_exists();
    s.execute("UPDATE channels SET slug = ? WHERE id = ?", {std::string(slug), channel.id});
    // The copy from channel_for is updated rather than re-read after the UPDATE.
    channel.slug = std::string(slug);
    return channel;
  });
}

Status Community::delete_channel(const std::string& user_id, const std::string& channel_id) {
  auto deleted = store::write(db_, [&](Session& s) -> Status {
    auto found = channel_for(s, user_id, channel_id);
    if (!found) return found.error();
    const auto& [channel, role] = found.value();
    if (!may_manage(role)) return forbidden();
    // The count includes the channel being deleted, so a result of 1 means it is the last text
    // channel. Voice channels may all be deleted.
    if (channel.type == "text" &&
        s.query_one("SELECT count(*) FROM channels WHERE guild_id = ? AND type = 'text'", {channel.guild_id})
                ->integer(0) <= 1)
      return conflict("last_text_channel", "A guild needs at least one text channel");
    s.execute("DELETE FROM channels WHERE id = ?", {channel.id});
    return success();
  });
  // The channel_id argument is used, and listeners are closed only after the delete has succeeded.
  if (deleted) listeners_.close(channel_id);
  return deleted;
}

Result<std::vector<Member>> Community::members(const std::string& user_id, const std::string& guild_id) {
  return store::read(db_, [&](Session& s) -> Result<std::vector<Member>> {
    if (!role_in(s, guild_id, user_id)) return guild_not_found();
    std::vector<Member> members;
    for (const auto& row :
         s.query("SELECT m.id, m.guild_id, m.role, m.joined_at, u.id, u.email, u.username, u.display_name, "
                 "u.last_seen_at FROM guild_members m JOIN users u ON u.id = m.user_id WHERE m.guild_id = ? "
                 "ORDER BY m.joined_at, m.id",
                 {guild_id}))
      members.push_back({row.text(0), row.text(1), row.text(2), row.text(3),
                         User{row.text(4), row.text(5), row.text(6), row.text(7), row.optional_text(8)}});
    return members;
  });
}

Result<Member> Community::set_role(const std::string& user_id, const std::string& guild_id,
                                   const std::string& target_user_id, std::string_view role) {
  return store::write(db_, [&](Session& s) -> Result<Member> {
    auto own = role_in(s, guild_id, user_id);
    if (!own) return guild_not_found();
    // Only the owner may change roles. Because the allowed values are only "admin" and "member",
    // ownership can never be granted.
    if (*own != "owner") return forbidden();
    if (role != "admin" && role != "member") return validation("role", "Role must be \"admin\" or \"member\"");
    auto target = role_in(s, guild_id, target_user_id);
    if (!target) return not_found("Member not found");
    // This also covers the owner targeting itself, which gets 409 rather than losing the owner
    // role.
    if (*target == "owner") return conflict("owner_role", "The owner's role cannot change");
    s.execute("UPDATE guild_members SET role = ? WHERE guild_id = ? AND user_id = ?",
              {std::string(role), guild_id, target_user_id});
    auto row = s.query_one(
        "SELECT m.id, m.guild_id, m.role, m.joined_at, u.id, u.email, u.username, u.display_name, u.last_seen_at "
        "FROM guild_members m JOIN users u ON u.id = m.user_id WHERE m.guild_id = ? AND m.user_id = ?",
        {guild_id, target_user_id});
    return Member{row->text(0), row->text(1), row->text(2), row->text(3),
                  User{row->text(4), row->text(5), row->text(6), row->text(7), row->optional_text(8)}};
  });
}

Result<MessagePage> Community::messages(const std::string& user_id, const std::string& channel_id,
                                        const PageRequest& request) {
  return store::read(db_, [&](Session& s) -> Result<MessagePage> {
    auto found = channel_for(s, user_id, channel_id);
    if (!found) return found.error();
    // A voice channel answers a validation error with the code not_a_text_channel, both here and
    // in post_message.
    if (found->first.type != "text")
      return Error{ErrorKind::validation, "not_a_text_channel", "Only text channels have messages", {}};

    const PageStatements& sql = page_statements();
    auto exists = [&](const std::string& statement, const MessageCursor& at) {
      return s.query_one(statement, {channel_id, at.created_at, at.id}).has_value();
    };
    const std::int64_t limit = request.limit;
    MessagePage page;
    std::vector<Row> rows;
    // Whenever after is set, rows are read ascending from it. With both cursors, the page holds
    // the oldest `limit` messages between them.
    if (request.after) {
      if (request.before) {
        rows = s.query(sql.between, {channel_id, request.after->created_at, request.after->id,
                                     request.before->created_at, request.before->id, limit});
      } else {
        rows = s.query(sql.after, {channel_id, request.after->created_at, request.after->id, limit});
      }
    } else if (request.before) {
      // Read descending to get the `limit` messages just before the cursor, then reversed so the
      // page is oldest first.
      rows = s.query(sql.before, {channel_id, request.before->created_at, request.before->id, limit});
      std::reverse(rows.begin(), rows.end());
    } else {
      rows = s.query(sql.newest, {channel_id, limit});
      std::reverse(rows.begin(), rows.end());
    }
    page.messages.reserve(rows.size());
    for (auto& row : rows) page.messages.push_back(message_from(std::move(row)));

    // prev and next check the whole channel, not just the requested range. For example, with
    // messages A<B<C and a request after A with limit 1, the page is [B], prev is B (A is older)
    // and next is B (C is newer).
    if (!page.messages.empty()) {
      MessageCursor first{page.messages.front().created_at, page.messages.front().id};
      MessageCursor last{page.messages.back().created_at, page.messages.back().id};
      if (exists(sql.exists_before, first)) page.prev = first;
      if (exists(sql.exists_after, last)) page.next = last;
    } else {
      // An empty page still says whether anything lies on either side of the positions asked about.
      if (request.after && exists(sql.exists_up_to, *request.after)) page.prev = *request.after;
      if (request.before && exists(sql.exists_from, *request.before)) page.next = *request.before;
    }
    return page;
  });
}

Result<Message> Community::post_message(const std::string& user_id, const std::string& channel_id,
                                        std::string_view body) {
  return store::write(db_, [&](Session& s) -> Result<Message> {
    auto found = channel_for(s, user_id, channel_id);
    if (!found) return found.error();
    if (found->first.type != "text")
      return Error{ErrorKind::validation, "not_a_text_channel", "Only text channels have messages", {}};
    // The order of refusals is 404, then not_a_text_channel, then the body check. The body is
    // stored as given, untrimmed.
    if (auto problem = body_problem(body)) return validation("body", *problem);
    // created_at is taken from the injected clock, so it is the value the page cursors will later
    // compare on.
    Message message{new_id(), channel_id, std::string(body), "text", format_time(clock_()), std::nullopt};
    s.execute("INSERT INTO channel_messages (id, channel_id, author_id, body, kind, created_at) "
              "VALUES (?, ?, ?, ?, ?, ?)",
              {message.id, channel_id, user_id, message.body, message.kind, message.created_at});
    // The author is read back after the insert. If no user row matches, the message is still
    // returned, without an author.
    auto author = s.query_one("SELECT id, email, username, display_name, last_seen_at FROM users WHERE id = ?",
                              {user_id});
    if (author)
      message.author = User{author->text(0), author->text(1), author->text(2), author->text(3),
                            author->optional_text(4)};
    return message;
  });
}

}  // namespace solva::domain
