#pragma once
// Access tokens for the LiveKit media server. Each purpose names one kind of room and the rights
// the token carries in it; the caller must be allowed in that very room.

#include <optional>
#include <string>

#include "auth/jwt.hpp"
#include "common/clock.hpp"
#include "common/result.hpp"
#include "domain/broadcasts.hpp"
#include "domain/direct_messages.hpp"
#include "store/database.hpp"

namespace solva::domain {

enum class Purpose { presence, voice, dm, dm_voice, inbox, broadcast, watch };

std::optional<Purpose> parse_purpose(std::string_view text);

struct MediaRights {
  bool publish = false;
  bool subscribe = false;
  bool publish_data = false;
};

MediaRights rights_of(Purpose purpose);

/** The room-name prefix of a purpose ("g:", "v:", ...). A watch room is a broadcast room ("s:"). */
std::string_view room_prefix(Purpose purpose);

struct MediaSettings {
  std::string url = "ws://localhost:7880";
  std::string api_key;
  std::string api_secret;
};

// How long a media token admits its holder to a room (LiveKit's own default).
inline constexpr std::chrono::hours kMediaTokenLifetime{6};

struct MediaGrant {
  std::string url;
  std::string token;
  std::string identity;
};

struct MediaRequest {
  std::string user_id;
  std::string display_name;
  Purpose purpose = Purpose::presence;
  std::string room;
  bool initiate_call = false;
};

class Media {
 public:
  Media(store::Database& db, DirectMessages& dms, const Broadcasts& broadcasts, MediaSettings settings, Clock clock);

  /** 403 when the room does not fit the purpose or the caller may not enter it. A "dm_voice" token
   *  starts the conversation's call when none is active, or always with `initiate_call`. */
  Result<MediaGrant> grant(const MediaRequest& request);

 private:
  bool allowed(const MediaRequest& request, const std::string& target) const;

  store::Database& db_;
  DirectMessages& dms_;
  const Broadcasts& broadcasts_;
  MediaSettings settings_;
  std::optional<auth::JwtSigner> signer_;  // none while the media keys are not configured
  Clock clock_;
};

}  // namespace solva::domain
