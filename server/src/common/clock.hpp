#pragma once
// Time as the service stores and sends it: ISO-8601 UTC with microseconds and "Z"
// ("2026-12-15T06:22:19.123456Z"), one fixed width so that text order is time order.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace solva {

using TimePoint = std::chrono::time_point<std::chrono::system_clock, std::chrono::microseconds>;

/** The source of "now"; tests give a hand-moved one. */
using Clock = std::function<TimePoint()>;
Clock system_clock();

std::string format_time(TimePoint time);
/** Parses exactly the format above; nullopt for anything else. */
std::optional<TimePoint> parse_time(std::string_view text);
std::int64_t unix_seconds(TimePoint time);

}  // namespace solva
