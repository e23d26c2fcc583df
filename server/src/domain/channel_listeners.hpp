#pragma once
// Those listening live to guild channels (the realtime hints of "chat:channel:<id>"). Rights to listen are
// checked when a listener joins; this is how later changes of those rights reach the listeners.

#include <string>
#include <vector>

namespace solva::domain {

class ChannelListeners {
 public:
  virtual ~ChannelListeners() = default;
  /** The user may no longer read these channels (it left their guild): its listeners are dropped. */
  virtual void revoke(const std::string& user_id, const std::vector<std::string>& channel_ids) = 0;
  /** The channel is gone: all its listeners are dropped. */
  virtual void close(const std::string& channel_id) = 0;
};

}  // namespace solva::domain
