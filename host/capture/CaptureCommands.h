#pragma once
// Registers the capture commands in the host's command table: "list_displays", "list_app_windows",
// "capture_source_frame", "stop_source_capture", and the window shell's monitor list
// "window.available_monitors" that the interface falls back to.
//
// Threading: call on the main thread once a QGuiApplication exists. Listing runs on the main thread;
// each frame is captured and encoded on a background job pool and answered on the main thread.

#include "CaptureFacility.h"
#include "CommandTable.h"

namespace solva {

// `options` name the display and whose windows are the host's own (by default this process's).
void registerCaptureCommands(CommandTable& table, const capture::CaptureOptions& options = {});

}  // namespace solva
