/*
 * Runs the channel protocol for one socket: on_text and on_binary decode bytes into a Frame for
 * on_frame, which answers heartbeats and dispatches joins, leaves, token refreshes, broadcasts and
 * presence. Joins verify a token through deps_.verify_token, check the topic with authorize_topic,
 * then register with the shared Registry. The Registry's membership is the authority;
 * ack_by_topic_ is this socket's own view of joined topics. Methods return Deliveries instead of
 * sending, and replies to this socket go through to_self.
 */
#include "realtime/connection.hpp"

namespace solva::realtime {

using nlohmann::json;

namespace {

constexpr std::string_view k_phoenix_topic = "phoenix";

// Reads object[group][key] as a boolean; any missing level, non-object group or non-boolean value
// gives false, so {"broadcast":{"self":"yes"}} means false.
bool flag(const json& object, const char* group, const char* key) {
  if (!object.is_object()) return false;
  auto g = object.find(group);
  if (g == object.end() || !g->is_object()) return false;
  auto v = g->find(key);
  return v != g->end() && v->is_boolean() && v->get<bool>();
}

// The same lookup for strings, giving an empty string when anything is missing or not a string; an
// empty presence key makes the registry fall back to the user id.
std::string text(const json& object, const char* group, const char* key) {
  if (!object.is_object()) return {};
  auto g = object.find(group);
  if (g == object.end() || !g->is_object()) return {};
  auto v = g->find(key);
  return v != g->end() && v->is_string() ? v->get<std::string>() : std::string();
}

const json* member(const json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

}  // namespace

Connection::Connection(SessionId id, Vsn vsn, std::weak_ptr<Sink> self, ConnectionDeps deps)
    : id_(id), vsn_(vsn), self_(std::move(self)), deps_(std::move(deps)) {}

// Undecodable text only raises the malformed count; no reply is sent.
Deliveries Connection::on_text(std::string_view bytes) {
  Decoded decoded = decode_text(bytes, vsn_);
  if (!decoded.frame) {
    ++malformed_;
    return {};
  }
  return on_frame(*decoded.frame);
}

Deliveries Connection::on_binary(std::string_view bytes) {
  // 1.0.0 clients never send binary frames.
  Decoded decoded = vsn_ == Vsn::v2 ? decode_binary(bytes) : Decoded{std::nullopt, "binary frame on 1.0.0"};
  if (!decoded.frame) {
    ++malformed_;
    return {};
  }
  return on_frame(*decoded.frame);
}

// The sink is held weakly, so once the socket is gone its frames are dropped and nothing is
// returned.
Deliveries Connection::to_self(Frame frame) {
  auto sink = self_.lock();
  if (!sink) return {};
  return {Delivery{std::move(sink), make_out(std::move(frame))}};
}

// Replies reuse the request's join_ref, ref and topic so the client can pair them with its push.
Deliveries Connection::reply(const Frame& to, const std::string& status, json response) {
  return to_self(Frame{to.join_ref, to.ref, to.topic, "phx_reply",
                      json{{"status", status}, {"response", std::move(response)}}});
}

Deliveries Connection::reply_error(const Frame& to, const std::string& reason) {
  return reply(to, "error", json{{"reason", reason}});
}

Deliveries Connection::on_frame(const Frame& frame) {
  // On the phoenix topic only heartbeat is answered; any other event there is counted as malformed
  // and ignored.
  if (frame.topic == k_phoenix_topic) {
    if (frame.event == "heartbeat") return reply(frame, "ok", json::object());
    ++malformed_;
    return {};
  }
  if (frame.event == "phx_join") return handle_join(frame);
  if (frame.event == "phx_leave") return handle_leave(frame);
  if (frame.event == "access_token") {
    // A fresh token for later joins; current memberships stay as they were authorised.
    if (const json* token = member(frame.payload, "access_token"); token && token->is_string()) {
      socket_token_ = token->get<std::string>();
    }
    return {};
  }
  auto joined = ack_by_topic_.find(frame.topic);
  if (joined == ack_by_topic_.end()) return reply_error(frame, "unmatched topic");
  // The local map can be stale because Registry::remove drops members without telling this object,
  // so the registry's join_ref is checked on every frame.
  const auto current = deps_.registry.join_ref_of(id_, frame.topic);
  if (!current) {
    // The service took the topic away (the user left the guild, the channel was deleted).
    ack_by_topic_.erase(joined);
    return reply_error(frame, "unmatched topic");
  }
  // A frame without join_ref is taken as meant for the current join; one with a different join_ref
  // is dropped silently.
  if (frame.join_ref && *frame.join_ref != *current) {
    return {};  // addressed to an earlier join of this topic
  }
  if (frame.event == "broadcast") return handle_broadcast(frame);
  if (frame.event == "presence") return handle_presence(frame);
  return reply_error(frame, "unknown event");
}

Deliveries Connection::handle_join(const Frame& frame) {
  const auto name = channel_name(frame.topic);
  if (!name || name->empty()) return reply_error(frame, "invalid topic");
  // Either ref will do, because the registered join_ref falls back to ref below.
  if (!frame.join_ref && !frame.ref) return reply_error(frame, "join_ref is required");
  const json* token = member(frame.payload, "access_token");
  // A string token in the payload takes precedence over socket_token_, even an empty one, which
  // then fails.
  std::optional<std::string> presented = token && token->is_string() ? std::optional(token->get<std::string>())
                                                                       : socket_token_;
  std::optional<std::string> user_id;
  if (presented && !presented->empty()) user_id = deps_.verify_token(*presented);
  if (!user_id) return reply_error(frame, "unauthorized: a valid realtime token is required");
  // Snapshot of the removal counter, compared after registering to spot a Registry::remove that
  // ran in between.
  const auto removals = deps_.registry.removals();
  if (const TopicDecision decision = authorize_topic(*name, *user_id, deps_.access); !decision.allowed) {
    return reply_error(frame, decision.reason);
  }
  // Rejoining a topic already held does not count against the limit.
  if (!ack_by_topic_.contains(frame.topic) && ack_by_topic_.size() >= k_max_topics_per_socket) {
    return reply_error(frame, "too many channels on this connection");
  }
  const json* config = member(frame.payload, "config");
  const json& config_object = config ? *config : json::object();
  JoinRequest request;
  request.session = id_;
  request.sink = self_;
  request.topic = frame.topic;
  request.join_ref = frame.join_ref.value_or(*frame.ref);
  request.self = flag(config_object, "broadcast", "self");
  request.presence_key = text(config_object, "presence", "key");
  request.user_id = *user_id;
  ack_by_topic_[frame.topic] = flag(config_object, "broadcast", "ack");

  // join first removes any earlier membership of this session on the topic, sending presence
  // leaves to the others, and ends with presence_state for the joiner.
  Deliveries joined = deps_.registry.join(request);
  // A right taken away while it was being checked (say, the user left the guild) is checked again.
  if (deps_.registry.removals() != removals) {
    if (const TopicDecision decision = authorize_topic(*name, *user_id, deps_.access); !decision.allowed) {
      ack_by_topic_.erase(frame.topic);
      // Others still learn of an earlier join this one replaced; the joiner only of the refusal.
      const auto self = self_.lock();
      // Drops the presence_state addressed to the joiner.
      std::erase_if(joined, [&](const Delivery& delivery) { return delivery.to == self; });
      append(joined, deps_.registry.leave(id_, frame.topic));
      append(joined, reply_error(frame, decision.reason));
      return joined;
    }
  }
  // The ok reply carries the join_ref actually registered, so a join sent with only ref learns
  // that its join_ref is that ref.
  Frame ok = frame;
  ok.join_ref = request.join_ref;
  Deliveries out = reply(ok, "ok", json{{"postgres_changes", json::array()}});
  // presence_state follows every successful join: older clients wait for it even without presence.
  append(out, std::move(joined));
  return out;
}

// Replies ok and sends phx_close even for a topic never joined here; the registry is touched only
// when this socket held the topic.
Deliveries Connection::handle_leave(const Frame& frame) {
  Deliveries out = reply(frame, "ok", json::object());
  if (ack_by_topic_.erase(frame.topic) > 0) append(out, deps_.registry.leave(id_, frame.topic));
  append(out, to_self(Frame{frame.join_ref, std::nullopt, frame.topic, "phx_close", json::object()}));
  return out;
}

// Needs payload type "broadcast" and a string event; a missing inner payload is sent as an empty
// object. The registry skips the sender unless it joined with broadcast.self.
Deliveries Connection::handle_broadcast(const Frame& frame) {
  const json* type = member(frame.payload, "type");
  const json* event = member(frame.payload, "event");
  if (!type || *type != "broadcast" || !event || !event->is_string()) {
    ++malformed_;
    return reply_error(frame, "malformed broadcast");
  }
  const json* payload = member(frame.payload, "payload");
  Deliveries out = deps_.registry.broadcast(frame.topic, id_, event->get<std::string>(),
                                             payload ? *payload : json::object());
  // on_frame already found the topic in the map, so operator[] inserts nothing; the ack follows
  // the broadcast deliveries.
  if (ack_by_topic_[frame.topic]) append(out, reply(frame, "ok", json::object()));
  return out;
}

Deliveries Connection::handle_presence(const Frame& frame) {
  const json* type = member(frame.payload, "type");
  const json* event = member(frame.payload, "event");
  if (!type || *type != "presence" || !event || !event->is_string()) {
    ++malformed_;
    return reply_error(frame, "malformed presence");
  }
  Deliveries changes;
  if (*event == "track") {
    const json* payload = member(frame.payload, "payload");
    // A track payload that is not an object is tracked as an empty object.
    changes = deps_.registry.track(id_, frame.topic, payload && payload->is_object() ? *payload : json::object());
  } else if (*event == "untrack") {
    changes = deps_.registry.untrack(id_, frame.topic);
  } else {
    return reply_error(frame, "unknown presence event");
  }
  Deliveries out = reply(frame, "ok", json::object());
  append(out, std::move(changes));
  return out;
}

// After the map is cleared, any later frame is answered with unmatched topic; leave_all returns
// the presence leaves for the other members.
Deliveries Connection::on_close() {
  ack_by_topic_.clear();
  return deps_.registry.leave_all(id_);
}

}  // namespace solva::realtime
