#pragma once
// The host's one JSON reader and writer.
#include <nlohmann/json.hpp>

namespace solva {
using Json = nlohmann::json;
}
