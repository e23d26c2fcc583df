/*
 * Defines the service's tables as four ordered migrations: accounts with sessions and refresh
 * tokens; guilds with members, channels and channel messages; direct conversations with messages,
 * calls, hidden markers, friend requests and friendships; and plans and broadcasts with their
 * viewers. A pair of users is stored once, because CHECK (user_a < user_b) and the unique key make
 * callers order the two ids before inserting or looking them up. Deleting a user cascades to most
 * rows that name them, while message authors are set to NULL so messages outlive their author.
 */
#include "store/schema.hpp"

namespace solva::store {

namespace {

// Times are ISO-8601 UTC text with microseconds (common/clock.hpp), so text order is time order.
// Lower-cased copies of e-mail and username carry the case-insensitive uniqueness.
constexpr Migration kMigrations[] = {
    {"0001_accounts", R"sql(
CREATE TABLE users (
  id TEXT PRIMARY KEY,
  email TEXT NOT NULL,
  email_key TEXT NOT NULL UNIQUE,
  username TEXT NOT NULL,
  username_key TEXT NOT NULL UNIQUE,
  display_name TEXT NOT NULL,
  password_hash TEXT NOT NULL,
  created_at TEXT NOT NULL,
  last_seen_at TEXT
);
CREATE TABLE sessions (
  id TEXT PRIMARY KEY,
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  created_at TEXT NOT NULL,
  revoked_at TEXT,
  revoke_reason TEXT
);
CREATE INDEX sessions_user ON sessions(user_id);
CREATE TABLE refresh_tokens (
  token_hash TEXT PRIMARY KEY,
  session_id TEXT NOT NULL REFERENCES sessions(id) ON DELETE CASCADE,
  created_at TEXT NOT NULL,
  expires_at TEXT NOT NULL,
  rotated_at TEXT
);
CREATE INDEX refresh_tokens_session ON refresh_tokens(session_id);
)sql"},
    {"0002_community", R"sql(
CREATE TABLE guilds (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  owner_id TEXT NOT NULL REFERENCES users(id),
  invite_code TEXT NOT NULL UNIQUE,
  created_at TEXT NOT NULL
);
CREATE TABLE guild_members (
  id TEXT PRIMARY KEY,
  guild_id TEXT NOT NULL REFERENCES guilds(id) ON DELETE CASCADE,
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  role TEXT NOT NULL CHECK (role IN ('owner', 'admin', 'member')),
  joined_at TEXT NOT NULL,
  UNIQUE (guild_id, user_id)
);
CREATE INDEX guild_members_user ON guild_members(user_id);
CREATE TABLE channels (
  id TEXT PRIMARY KEY,
  guild_id TEXT NOT NULL REFERENCES guilds(id) ON DELETE CASCADE,
  slug TEXT NOT NULL,
  type TEXT NOT NULL CHECK (type IN ('text', 'voice')),
  created_at TEXT NOT NULL,
  UNIQUE (guild_id, type, slug)
);
CREATE TABLE channel_messages (
  id TEXT PRIMARY KEY,
  channel_id TEXT NOT NULL REFERENCES channels(id) ON DELETE CASCADE,
  author_id TEXT REFERENCES users(id) ON DELETE SET NULL,
  body TEXT NOT NULL,
  kind TEXT NOT NULL DEFAULT 'text',
  created_at TEXT NOT NULL
);
CREATE INDEX channel_messages_page ON channel_messages(channel_id, created_at, id);
)sql"},
    {"0101_direct_messages_and_friends", R"sql(
CREATE TABLE dm_conversations (
  id TEXT PRIMARY KEY,
  user_a TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  user_b TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  created_at TEXT NOT NULL,
  last_activity_at TEXT NOT NULL,
  CHECK (user_a < user_b),
  UNIQUE (user_a, user_b)
);
CREATE INDEX dm_conversations_b ON dm_conversations(user_b);
CREATE TABLE dm_hidden (
  conversation_id TEXT NOT NULL REFERENCES dm_conversations(id) ON DELETE CASCADE,
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  PRIMARY KEY (conversation_id, user_id)
);
CREATE TABLE dm_messages (
  id TEXT PRIMARY KEY,
  conversation_id TEXT NOT NULL REFERENCES dm_conversations(id) ON DELETE CASCADE,
  author_id TEXT REFERENCES users(id) ON DELETE SET NULL,
  body TEXT NOT NULL,
  kind TEXT NOT NULL DEFAULT 'text',
  created_at TEXT NOT NULL
);
CREATE INDEX dm_messages_page ON dm_messages(conversation_id, created_at, id);
CREATE TABLE dm_calls (
  conversation_id TEXT PRIMARY KEY REFERENCES dm_conversations(id) ON DELETE CASCADE,
  initiator_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  started_at TEXT NOT NULL
);
CREATE TABLE friend_requests (
  id TEXT PRIMARY KEY,
  from_user TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  to_user TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  created_at TEXT NOT NULL,
  UNIQUE (from_user, to_user)
);
CREATE INDEX friend_requests_to ON friend_requests(to_user);
CREATE TABLE friendships (
  user_a TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  user_b TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  created_at TEXT NOT NULL,
  CHECK (user_a < user_b),
  PRIMARY KEY (user_a, user_b)
);
CREATE INDEX friendships_b ON friendships(user_b);
)sql"},
    {"0102_broadcasts_and_plans", R"sql(
CREATE TABLE user_plans (
  user_id TEXT PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE,
  plan TEXT NOT NULL CHECK (plan IN ('free', 'premium')),
  updated_at TEXT NOT NULL
);
CREATE TABLE broadcasts (
  id TEXT PRIMARY KEY,
  owner_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  resolution TEXT NOT NULL,
  invite_code TEXT UNIQUE,
  created_at TEXT NOT NULL,
  ended_at TEXT
);
CREATE TABLE broadcast_viewers (
  broadcast_id TEXT NOT NULL REFERENCES broadcasts(id) ON DELETE CASCADE,
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  joined_at TEXT NOT NULL,
  PRIMARY KEY (broadcast_id, user_id)
);
)sql"},
};

}  // namespace

// Returns a view over the static array, so it stays valid for the whole program. The array's order
// is the order in which apply_migrations runs the entries, and it skips each id already recorded
// in schema_migrations, so once an id is recorded its SQL is never run again.
std::span<const Migration> schema() { return kMigrations; }

}  // namespace solva::store
