#pragma once
// Stands in for a socket's outgoing queue: records the frames pushed to it.

#include <memory>
#include <vector>

#include "realtime/registry.hpp"

namespace solva::realtime::testing {

struct RecordingSink : Sink {
  std::vector<Frame> frames;
  void push(OutFramePtr frame) override { frames.push_back(frame->frame()); }
  std::vector<std::string> events() const {
    std::vector<std::string> out;
    for (const auto& f : frames) out.push_back(f.event);
    return out;
  }
  std::vector<Frame> take() { return std::exchange(frames, {}); }
};

inline std::shared_ptr<RecordingSink> sink() { return std::make_shared<RecordingSink>(); }

}  // namespace solva::realtime::testing
