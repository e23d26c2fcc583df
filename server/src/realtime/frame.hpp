#pragma once
// Frames of the Phoenix channel protocol as @supabase/realtime-js 2.x speaks it.
// Pure: no sockets, no clocks. Text frames are JSON (vsn 1.0.0 objects, 2.0.0 arrays);
// 2.0.0 clients send broadcasts as a binary "user broadcast push" (kind 3).

#include <array>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace solva::realtime {

enum class Vsn { v1, v2 };

/// "1.0.0" or "2.0.0"; an absent version means 1.0.0, as in Phoenix. Anything else is refused.
std::optional<Vsn> parse_vsn(std::optional<std::string_view> value);

struct Frame {
  std::optional<std::string> join_ref;
  std::optional<std::string> ref;
  std::string topic;
  std::string event;
  nlohmann::json payload = nlohmann::json::object();

  bool operator==(const Frame&) const = default;
};

/// A decoded frame, or the reason the bytes are not one.
struct Decoded {
  std::optional<Frame> frame;
  std::string error;
};

Decoded decode_text(std::string_view text, Vsn vsn);

/// Binary frames: only kind 3 (user broadcast push) with a JSON payload is accepted. It becomes the
/// same frame as the text form: event "broadcast", payload {"type":"broadcast","event":…,"payload":…}.
Decoded decode_binary(std::string_view bytes);

std::string encode_text(const Frame& frame, Vsn vsn);

/// An outgoing frame shared by many recipients; each wire form is encoded once, on first use.
/// Thread-safe.
class OutFrame {
 public:
  explicit OutFrame(Frame frame) : frame_(std::move(frame)) {}
  const Frame& frame() const { return frame_; }
  const std::string& text(Vsn vsn) const;

 private:
  Frame frame_;
  mutable std::array<std::once_flag, 2> once_;
  mutable std::array<std::string, 2> text_;
};

using OutFramePtr = std::shared_ptr<const OutFrame>;

inline OutFramePtr make_out(Frame frame) { return std::make_shared<const OutFrame>(std::move(frame)); }

/// Wire topics are "realtime:" followed by the channel name.
inline constexpr std::string_view k_topic_prefix = "realtime:";
std::string wire_topic(std::string_view name);
/// The channel name of a wire topic, or nullopt when the prefix is missing.
std::optional<std::string> channel_name(std::string_view topic);

}  // namespace solva::realtime
