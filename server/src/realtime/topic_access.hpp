#pragma once
// Who may join which realtime topic. A hint must never reach someone who could not read the
// conversation it is about, so every topic is closed unless a rule below opens it.

#include <string>
#include <string_view>

namespace solva::realtime {

/// The facts the rules need, answered by the store.
class TopicAccess {
 public:
  virtual ~TopicAccess() = default;
  /// True when the user belongs to the guild that holds the channel.
  virtual bool is_channel_member(const std::string& user_id, const std::string& channel_id) const = 0;
  virtual bool is_conversation_participant(const std::string& user_id, const std::string& conversation_id) const = 0;
};

struct TopicDecision {
  bool allowed = false;
  std::string reason;  // why not, for the join error
};

/// `name` is the channel name without the "realtime:" prefix; `user_id` the authenticated user.
TopicDecision authorize_topic(std::string_view name, const std::string& user_id, const TopicAccess& access);

}  // namespace solva::realtime
