#pragma once

#include "foundation/String.h"

namespace Orvex {

// Where the user's data and the installed resources live and who the user is. Each
// value is computed on the first call and kept for the life of the process; any thread.

// The user's data folder, $XDG_DATA_HOME/name when XDG_DATA_HOME is absolute, else
// $HOME/.local/share/name (the user database's home only when HOME is unset). Later calls
// return the first result whatever their argument.
String GetUserDataDir(String name);
// The folder of installed resources: <prefix>/share/cuemora beside the executable's
// prefix when installed, the source tree when run from a build tree.
String GetInstallDataDir(String name);
// The sub-folder of the installed resources that holds the web files: "web".
String GetInstallationWebSubdirectory();
// The login name, which also serves as the device identifier.
String GetFixedDeviceIdentifier();

// The platform's answers behind them, computed afresh on each call.
String imp_GetAppPath();
String imp_GetUserName();
String imp_GetFixedDeviceIdentifier();
String imp_GetUserDataDir(String name);
String imp_GetInstallDataDir();

} // namespace Orvex
