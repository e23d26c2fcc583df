/*
 * Turns the capture service's results into the JSON answers. ordered_json keeps keys in insertion
 * order, so each object reads id then label, or mime then base64.
 */
#include "CaptureJson.h"

namespace solva::capture {

nlohmann::ordered_json toJson(const std::vector<DisplaySource>& displays) {
    auto list = nlohmann::ordered_json::array();
    for (const DisplaySource& display : displays) list.push_back({{"id", display.id}, {"label", display.label}});
    return list;
}

nlohmann::ordered_json toJson(const std::vector<AppWindowSource>& windows) {
    auto list = nlohmann::ordered_json::array();
    for (const AppWindowSource& window : windows) {
        nlohmann::ordered_json entry = {{"id", window.id}, {"label", window.label}};
        // The key is left out, not set to null, when the application name is unknown.
        if (window.appName) entry["app_name"] = *window.appName;
        list.push_back(std::move(entry));
    }
    return list;
}

nlohmann::ordered_json toJson(const CapturedFrame& frame) {
    return {{"mime", frame.mime}, {"base64", frame.base64}};
}

}  // namespace solva::capture
