/*
 * Issues signed access tokens for media rooms. grant checks that the room name starts with its
 * purpose's prefix, strips that prefix to get the target id, and asks allowed whether the user may
 * reach that target. It may then start a DM call, and finally signs claims carrying the rights
 * from rights_of. A signer exists only when both the API key and secret are set; without one,
 * grant returns 503 media_unavailable.
 */
#include "domain/media.hpp"

#include <nlohmann/json.hpp>

namespace solva::domain {

using nlohmann::json;
using store::Session;

std::optional<Purpose> parse_purpose(std::string_view text) {
  if (text == "presence") return Purpose::presence;
  if (text == "voice") return Purpose::voice;
  if (text == "dm") return Purpose::dm;
  if (text == "dm_voice") return Purpose::dm_voice;
  if (text == "inbox") return Purpose::inbox;
  if (text == "broadcast") return Purpose::broadcast;
  if (text == "watch") return Purpose::watch;
  return std::nullopt;
}

// The fields are in the order publish, subscribe, publish_data. Watch may only subscribe, and the
// three voice-like purposes get all three rights.
MediaRights rights_of(Purpose purpose) {
  switch (purpose) {
    case Purpose::presence:  // message and typing packets only
    case Purpose::dm:
    case Purpose::inbox:
      return {false, true, true};
    case Purpose::watch:
      return {false, true, false};
    case Purpose::voice:
    case Purpose::dm_voice:
    case Purpose::broadcast:
      return {true, true, true};
  }
  return {};
}

std::string_view room_prefix(Purpose purpose) {
  switch (purpose) {
    case Purpose::presence: return "g:";
    case Purpose::voice: return "v:";
    case Purpose::dm: return "dm:";
    case Purpose::dm_voice: return "dv:";
    case Purpose::inbox: return "u:";
    case Purpose::broadcast:
    // Broadcast and watch share "s:", so a viewer's token names the same room the broadcaster
    // publishes into.
    case Purpose::watch: return "s:";
  }
  return "";
}

Media::Media(store::Database& db, DirectMessages& dms, const Broadcasts& broadcasts, MediaSettings settings, Clock clock)
    : db_(db), dms_(dms), broadcasts_(broadcasts), settings_(std::move(settings)), clock_(std::move(clock)) {
  if (!settings_.api_key.empty() && !settings_.api_secret.empty()) signer_.emplace(settings_.api_secret);
}

bool Media::allowed(const MediaRequest& request, const std::string& target) const {
  const std::string& user = request.user_id;
  switch (request.purpose) {
    // For presence the target is a guild id, and the user must be a member of that guild. For
    // voice it is a channel id that must be a voice channel of a guild the user belongs to.
    case Purpose::presence:
      return store::read(db_, [&](Session& s) {
        return s.query_one("SELECT 1 FROM guild_members WHERE guild_id = ? AND user_id = ?", {target, user}).has_value();
      });
    case Purpose::voice:
      return store::read(db_, [&](Session& s) {
        return s.query_one("SELECT 1 FROM channels c JOIN guild_members m ON m.guild_id = c.guild_id "
                           "WHERE c.id = ? AND c.type = 'voice' AND m.user_id = ?",
                           {target, user})
            .has_value();
      });
    case Purpose::dm:
    case Purpose::dm_voice:
      return dms_.is_participant(user, target);
    case Purpose::inbox:
      return target == user;
    case Purpose::broadcast: {
      auto broadcast = broadcasts_.find(target);
      // Only the owner may publish, and only while the broadcast has not ended.
      return broadcast && broadcast->owner_id == user && !broadcast->ended_at;
    }
    case Purpose::watch:
      return broadcasts_.may_watch(user, target);
  }
  return false;
}

Result<MediaGrant> Media::grant(const MediaRequest& request) {
  if (!signer_) {
    return Error{ErrorKind::unavailable, "media_unavailable", "The media server is not configured", {}};
  }
  const std::string_view prefix = room_prefix(request.purpose);
  // The room must be longer than its prefix, so the target is never empty. For example, "dm:"
  // alone, or "g:x" asked for as dm, gets 403.
  if (request.room.size() <= prefix.size() || request.room.compare(0, prefix.size(), prefix) != 0) {
    return forbidden("This room does not fit the purpose");
  }
  const std::string target = request.room.substr(prefix.size());
  if (!allowed(request, target)) return forbidden("You may not enter this room");

  if (request.purpose == Purpose::dm_voice) {
    // The conversation is looked up again to learn the other participant. If that lookup fails, no
    // call starts but the token is still issued.
    auto conversation = dms_.find(request.user_id, target);
    if (conversation) dms_.start_call(request.user_id, *conversation, request.initiate_call);
  }

  const MediaRights rights = rights_of(request.purpose);
  // The token is valid from now until now plus 21600 seconds, which is six hours.
  const std::int64_t now = unix_seconds(clock_());
  const json claims = {
      {"iss", settings_.api_key},
      {"sub", request.user_id},
      {"jti", request.user_id},
      {"name", request.display_name},
      {"nbf", now},
      {"exp", now + std::chrono::duration_cast<std::chrono::seconds>(kMediaTokenLifetime).count()},
      {"video",
       {{"room", request.room},
        {"roomJoin", true},
        {"canPublish", rights.publish},
        {"canSubscribe", rights.subscribe},
        {"canPublishData", rights.publish_data}}},
  };
  return MediaGrant{settings_.url, signer_->sign(claims), request.user_id};
}

}  // namespace solva::domain
