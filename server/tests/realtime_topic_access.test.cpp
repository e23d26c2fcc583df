/*
 * Checks authorize_topic against a small in-memory TopicAccess. inbox topics open only for the
 * exact matching user, and presence:platform opens for any non-empty user. Channel and dm topics
 * ask the store for membership or participation. Empty ids and unknown prefixes are refused, and
 * each refusal must carry a reason.
 */
#include <gtest/gtest.h>

#include <set>

#include "realtime/topic_access.hpp"

using namespace solva::realtime;

namespace {

// The store's answers for one small world: u1 is in the guild of channel ch1, u1 and u2 share dm1.
struct World : TopicAccess {
  std::set<std::pair<std::string, std::string>> channel_members{{"u1", "ch1"}};
  std::set<std::pair<std::string, std::string>> participants{{"u1", "dm1"}, {"u2", "dm1"}};
  bool is_channel_member(const std::string& user, const std::string& channel) const override {
    return channel_members.contains({user, channel});
  }
  bool is_conversation_participant(const std::string& user, const std::string& conversation) const override {
    return participants.contains({user, conversation});
  }
};

struct Case {
  const char* topic;
  const char* user;
  bool allowed;
};

// "inbox:user:u1x" being refused for u1 shows that the user id is compared whole, not as a prefix.
TEST(AuthorizeTopic, OpensOnlyWhatTheUserMayRead) {
  const World world;
  const Case cases[] = {
      {"inbox:user:u1", "u1", true},
      {"inbox:user:u1", "u2", false},
      {"inbox:user:", "u1", false},
      {"inbox:user:u1x", "u1", false},
      {"presence:platform", "u3", true},
      {"presence:platform", "", false},
      {"chat:channel:ch1", "u1", true},
      {"chat:channel:ch1", "u2", false},
      {"chat:channel:", "u1", false},
      {"chat:dm:dm1", "u1", true},
      {"chat:dm:dm1", "u2", true},
      {"chat:dm:dm1", "u3", false},
      {"chat:dm:", "u1", false},
      {"anything:else", "u1", false},
      {"", "u1", false},
  };
  for (const auto& c : cases) {
    const TopicDecision decision = authorize_topic(c.topic, c.user, world);
    EXPECT_EQ(decision.allowed, c.allowed) << c.topic << " for " << c.user;
    if (!decision.allowed) {
      EXPECT_FALSE(decision.reason.empty()) << c.topic;
    }
  }
}

}  // namespace
