#pragma once

// Whether the essential start-up asks for the microphone permission and checks the
// devices again; the device page's handler skips them, having just done both.
enum class StartUpChecks { Run, Skip };
