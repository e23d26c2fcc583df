/*
 * Binds the vault and the hardware-acceleration preference to synchronous desktop commands. An
 * empty error string becomes success, and any other string becomes a failure that carries that
 * text.
 */
#include "HostCommands.h"

#include "HostSettings.h"

namespace solva {

void registerHostCommands(CommandTable& table, CredentialStore& vault)
{
    // An error takes precedence over the token; with no error, an absent token is sent as JSON
    // null instead of a failure.
    table.addSync("get_refresh_token", {}, [&vault](const Json&) {
        const auto read = vault.load();
        if (!read.error.empty())
            return CommandResult::failure(read.error);
        return CommandResult::success(read.token ? Json(*read.token) : Json(nullptr));
    });
    // The vault is captured by reference, so it must outlive the table's commands.
    table.addSync("save_refresh_token", {{"token", ArgType::String}}, [&vault](const Json& args) {
        const auto error = vault.save(args["token"].get<std::string>());
        return error.empty() ? CommandResult::success() : CommandResult::failure(error);
    });
    table.addSync("delete_refresh_token", {}, [&vault](const Json&) {
        const auto error = vault.remove();
        return error.empty() ? CommandResult::success() : CommandResult::failure(error);
    });
    table.addSync("get_hardware_acceleration_disabled", {}, [](const Json&) {
        return CommandResult::success(readHardwareAccelerationDisabled());
    });
    table.addSync("set_hardware_acceleration_disabled", {{"disabled", ArgType::Boolean}}, [](const Json& args) {
        const auto error = writeHardwareAccelerationDisabled(args["disabled"].get<bool>());
        return error.empty() ? CommandResult::success() : CommandResult::failure(error);
    });
    // Succeeds without doing anything; registerCaptureCommands registers a command of the same
    // name.
    table.addSync("stop_source_capture", {}, [](const Json&) { return CommandResult::success(); });
}

} // namespace solva
