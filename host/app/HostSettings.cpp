/*
 * Reads and writes the hardware-acceleration preference as a one-character file in the settings
 * directory, whose path settingsDirectory builds from the process environment. Reading passes the
 * file's content, or nullopt when the file cannot be opened, to hardwareAccelerationDisabled.
 * Writing creates the directory first and reports failures as text.
 */
#include "HostSettings.h"

#include "Settings.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

namespace solva {

std::filesystem::path hardwareAccelerationFile()
{
    // Turns a null from getenv into nullopt, so an unset variable reaches settingsDirectory as
    // absent.
    const auto env = [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    };
    return settingsDirectory(env) / std::string(kHardwareAccelerationFile);
}

bool readHardwareAccelerationDisabled()
{
    std::ifstream file(hardwareAccelerationFile(), std::ios::binary);
    if (!file)
        return hardwareAccelerationDisabled(std::nullopt);
    // The file holds one character; anything much longer is not a "1" and need not be read whole.
    std::string content(64, '\0');
    file.read(content.data(), std::streamsize(content.size()));
    // A read error gives false, which means enabled.
    if (file.bad())
        return false;
    content.resize(std::size_t(file.gcount()));
    // When the stream has not reached end of file, all 64 bytes were read and more follow; such
    // content reads as enabled. Example: a 200-byte file fills the buffer, and the function
    // returns false.
    if (!file.eof())
        return false;
    return hardwareAccelerationDisabled(content);
}

std::string writeHardwareAccelerationDisabled(bool disabled)
{
    const auto path = hardwareAccelerationFile();
    std::error_code error;
    // A bare file name has an empty parent path, so the current directory is used instead;
    // create_directories also succeeds when the directory already exists.
    std::filesystem::create_directories(path.parent_path().empty() ? "." : path.parent_path(), error);
    if (error)
        return "cannot create " + path.parent_path().string() + ": " + error.message();
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file)
        return "cannot write " + path.string() + ": " + std::strerror(errno);
    file << (disabled ? '1' : '0');
    // Closing flushes the written character, so the check after it also catches a write that fails
    // only on flush.
    file.close();
    if (!file)
        return "cannot write " + path.string() + ": " + std::strerror(errno);
    return {};
}

} // namespace solva
