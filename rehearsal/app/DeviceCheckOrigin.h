#pragma once

// Where the device check was started, by the number the device page's handler reads.
enum class DeviceCheckOrigin { MoreTab = 0, StartUp = 1 };
