/*
 * Holds the process's one probe hook; Install replaces it with a relaxed store.
 */
#include "audio/device/DeviceThreadProbe.h"

namespace Orvex {

std::atomic<DeviceThreadProbe::Hook> DeviceThreadProbe::s_hook { nullptr };

void DeviceThreadProbe::Install(Hook hook) { s_hook.store(hook, std::memory_order_relaxed); }

} // namespace Orvex
