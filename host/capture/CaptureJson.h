#pragma once
// The JSON answers of the capture commands, keys in their documented order.

#include <nlohmann/json.hpp>
#include <vector>

#include "CaptureService.h"

namespace solva::capture {

nlohmann::ordered_json toJson(const std::vector<DisplaySource>& displays);
nlohmann::ordered_json toJson(const std::vector<AppWindowSource>& windows);
nlohmann::ordered_json toJson(const CapturedFrame& frame);

}  // namespace solva::capture
