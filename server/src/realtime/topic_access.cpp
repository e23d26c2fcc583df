/*
 * Decides whether an authenticated user may join a realtime topic by matching its name against one
 * fixed name and three prefixes. For channel and conversation topics it asks TopicAccess, and any
 * other name is denied with a reason for the join error.
 */
#include "realtime/topic_access.hpp"

namespace solva::realtime {
namespace {

constexpr std::string_view k_inbox = "inbox:user:";
constexpr std::string_view k_channel = "chat:channel:";
constexpr std::string_view k_dm = "chat:dm:";
constexpr std::string_view k_platform_presence = "presence:platform";

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

TopicDecision allow() { return {true, {}}; }
TopicDecision deny(std::string reason) { return {false, std::move(reason)}; }

}  // namespace

TopicDecision authorize_topic(std::string_view name, const std::string& user_id, const TopicAccess& access) {
  // Checked first, so even presence:platform needs a token.
  if (user_id.empty()) return deny("unauthorized: a realtime token is required");
  if (name == k_platform_presence) return allow();
  if (starts_with(name, k_inbox)) {
    // Exact comparison: the bare prefix leaves an empty id, which never equals the non-empty
    // user_id.
    return name.substr(k_inbox.size()) == user_id ? allow() : deny("unauthorized: not your inbox");
  }
  if (starts_with(name, k_channel)) {
    const std::string channel_id(name.substr(k_channel.size()));
    // An empty id is denied without asking the store.
    if (!channel_id.empty() && access.is_channel_member(user_id, channel_id)) return allow();
    return deny("unauthorized: not a member of this channel");
  }
  if (starts_with(name, k_dm)) {
    const std::string conversation_id(name.substr(k_dm.size()));
    if (!conversation_id.empty() && access.is_conversation_participant(user_id, conversation_id)) return allow();
    return deny("unauthorized: not a participant of this conversation");
  }
  return deny("unauthorized: unknown topic");
}

}  // namespace solva::realtime
