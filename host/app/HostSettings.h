#pragma once
// The hardware-acceleration preference file in the settings directory.
#include <filesystem>
#include <string>

namespace solva {

std::filesystem::path hardwareAccelerationFile();
// Reading never fails: every problem reads as "enabled".
bool readHardwareAccelerationDisabled();
// Creates the settings directory when needed and writes exactly "1" or "0". Returns "" or the file system's error text.
std::string writeHardwareAccelerationDisabled(bool disabled);

} // namespace solva
