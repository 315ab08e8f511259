// Whether the virtual camera filter is registered on this system, and the registration console
// programs that change it.
#pragma once

#include <QString>

#include <cstdint>

namespace platform::vcam {

// The filter's COM class and its entry among the video input devices, in the registry.
bool is_filter_registered();

// The filter as DirectShow lists it among the video input devices, by its friendly name.
bool is_filter_listed();

// is_filter_registered, or, when that fails, is_filter_listed.
bool is_filter_installed();

inline constexpr uint32_t registration_tool_timeout_ms = 30000;

// Runs application_folder/program elevated with "/install" or "/uninstall" and waits for it up to
// timeout_ms. True only when it ended with exit code 0; a missing program is not started (false),
// and one still running at the time-out is left running (false).
bool run_registration_tool(const QString &application_folder, const QString &program, bool install,
                           uint32_t timeout_ms = registration_tool_timeout_ms);

}  // namespace platform::vcam
