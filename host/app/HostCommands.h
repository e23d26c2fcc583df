#pragma once
// The host's own desktop commands: the refresh-token vault, the hardware-acceleration switch, and the
// capture stop (a no-op until the capture library registers its own).
#include "CommandTable.h"
#include "CredentialStore.h"

namespace solva {

void registerHostCommands(CommandTable& table, CredentialStore& vault);

} // namespace solva
