/*
 * Converts between wire bytes and Frame for both protocol versions: decode_text reads a
 * five-member array for 2.0.0 or an object for 1.0.0 into the same Frame, decode_binary turns a
 * kind-3 user broadcast push into the equivalent broadcast frame, and encode_text writes a Frame
 * back as text. OutFrame caches each version's text so a frame sent to many sockets is encoded at
 * most once per version.
 */
#include "realtime/frame.hpp"

namespace solva::realtime {
namespace {

using nlohmann::json;

constexpr unsigned char k_user_broadcast_push = 3;
constexpr std::size_t k_push_header_length = 7;  // kind + five lengths + encoding
constexpr unsigned char k_json_encoding = 1;

// null clears out and a string sets it; any other type, such as a numeric ref, fails and leaves
// out unchanged.
bool read_ref(const json& value, std::optional<std::string>& out) {
  if (value.is_null()) {
    out.reset();
    return true;
  }
  if (!value.is_string()) return false;
  out = value.get<std::string>();
  return true;
}

json ref_json(const std::optional<std::string>& ref) { return ref ? json(*ref) : json(nullptr); }

Decoded failure(std::string why) { return Decoded{std::nullopt, std::move(why)}; }

}  // namespace

std::optional<Vsn> parse_vsn(std::optional<std::string_view> value) {
  if (!value || *value == "1.0.0") return Vsn::v1;
  if (*value == "2.0.0") return Vsn::v2;
  return std::nullopt;
}

Decoded decode_text(std::string_view text, Vsn vsn) {
  json doc = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded()) return failure("not JSON");
  Frame frame;
  const json* join_ref = nullptr;
  const json* ref = nullptr;
  const json* topic = nullptr;
  const json* event = nullptr;
  const json* payload = nullptr;
  // Missing 1.0.0 members point at this static null, so absent refs become nullopt while an absent
  // topic, event or payload fails its type check below.
  static const json k_null = nullptr;
  if (vsn == Vsn::v2) {
    // The order is join_ref, ref, topic, event, payload.
    if (!doc.is_array() || doc.size() != 5) return failure("expected an array of five members");
    join_ref = &doc[0];
    ref = &doc[1];
    topic = &doc[2];
    event = &doc[3];
    payload = &doc[4];
  } else {
    if (!doc.is_object()) return failure("expected an object");
    auto member = [&](const char* key) -> const json* {
      auto it = doc.find(key);
      return it == doc.end() ? &k_null : &*it;
    };
    join_ref = member("join_ref");
    ref = member("ref");
    topic = member("topic");
    event = member("event");
    payload = member("payload");
  }
  if (!read_ref(*join_ref, frame.join_ref)) return failure("join_ref must be a string or null");
  if (!read_ref(*ref, frame.ref)) return failure("ref must be a string or null");
  if (!topic->is_string()) return failure("topic must be a string");
  if (!event->is_string()) return failure("event must be a string");
  if (!payload->is_object()) return failure("payload must be an object");
  frame.topic = topic->get<std::string>();
  frame.event = event->get<std::string>();
  frame.payload = *payload;
  return Decoded{std::move(frame), {}};
}

// Byte 0 is the kind, bytes 1 to 5 the one-byte lengths of join_ref, ref, topic, event and
// metadata, byte 6 the encoding, then those fields in order and the JSON payload up to the end.
// With lengths 1, 1, 12, 9, 0 the fields take 23 bytes and the payload starts at offset 30.
Decoded decode_binary(std::string_view bytes) {
  if (bytes.empty()) return failure("empty binary frame");
  if (static_cast<unsigned char>(bytes[0]) != k_user_broadcast_push) return failure("unknown binary kind");
  if (bytes.size() < k_push_header_length) return failure("truncated header");
  auto length = [&](std::size_t at) { return static_cast<std::size_t>(static_cast<unsigned char>(bytes[at])); };
  const std::size_t join_ref_length = length(1), ref_length = length(2), topic_length = length(3),
                    event_length = length(4), meta_length = length(5);
  const unsigned char encoding = static_cast<unsigned char>(bytes[6]);
  // Each length is at most 255, so the sum cannot overflow, and the check below keeps every substr
  // within the bytes.
  const std::size_t fields = join_ref_length + ref_length + topic_length + event_length + meta_length;
  if (bytes.size() < k_push_header_length + fields) return failure("truncated fields");
  std::size_t at = k_push_header_length;
  auto take = [&](std::size_t n) {
    std::string_view part = bytes.substr(at, n);
    at += n;
    return part;
  };
  const auto join_ref = take(join_ref_length);
  const auto ref = take(ref_length);
  const auto topic = take(topic_length);
  const auto event = take(event_length);
  take(meta_length);  // client metadata is not relayed
  // The encoding is checked only after the fields are known to fit, so a truncated frame reports
  // truncation first.
  if (encoding != k_json_encoding) return failure("only JSON broadcast payloads are accepted");
  json inner = json::parse(bytes.substr(at), nullptr, false);
  if (inner.is_discarded()) return failure("broadcast payload is not JSON");
  // Empty join_ref or ref become nullopt here, whereas the text form keeps an empty string as a
  // value.
  if (topic.empty() || event.empty()) return failure("topic and event are required");

  Frame frame;
  if (!join_ref.empty()) frame.join_ref = std::string(join_ref);
  if (!ref.empty()) frame.ref = std::string(ref);
  frame.topic = std::string(topic);
  frame.event = "broadcast";
  frame.payload = json{{"type", "broadcast"}, {"event", std::string(event)}, {"payload", std::move(inner)}};
  return Decoded{std::move(frame), {}};
}

std::string encode_text(const Frame& frame, Vsn vsn) {
  if (vsn == Vsn::v2) {
    // The replace handler swaps invalid UTF-8 for U+FFFD instead of throwing.
    return json::array({ref_json(frame.join_ref), ref_json(frame.ref), frame.topic, frame.event, frame.payload}).dump(-1, ' ', false, json::error_handler_t::replace);
  }
  // nlohmann::json objects keep keys sorted, so the 1.0.0 text lists event, join_ref, payload,
  // ref, topic in that order.
  json doc = {{"topic", frame.topic},
              {"event", frame.event},
              {"payload", frame.payload},
              {"ref", ref_json(frame.ref)},
              {"join_ref", ref_json(frame.join_ref)}};
  return doc.dump(-1, ' ', false, json::error_handler_t::replace);
}

const std::string& OutFrame::text(Vsn vsn) const {
  // The enum value indexes the two slots (v1 is 0, v2 is 1); call_once makes concurrent first
  // callers encode once, and the reference lives as long as the OutFrame.
  const auto index = static_cast<std::size_t>(vsn);
  std::call_once(once_[index], [&] { text_[index] = encode_text(frame_, vsn); });
  return text_[index];
}

std::string wire_topic(std::string_view name) { return std::string(k_topic_prefix) + std::string(name); }

// "realtime:chat" gives "chat" and "realtime:" gives an empty name; a topic shorter than the
// prefix fails the comparison.
std::optional<std::string> channel_name(std::string_view topic) {
  if (topic.substr(0, k_topic_prefix.size()) != k_topic_prefix) return std::nullopt;
  return std::string(topic.substr(k_topic_prefix.size()));
}

}  // namespace solva::realtime
