#pragma once
// The report of a violated invariant on an interface path: a line on the
// debugger output, a modal stop box and a debugger break. It is never turned
// into an error return; when a debugger resumes after the break, the caller
// gives up on the call without reading through what failed.
namespace qor {

// The caption of the box.
inline constexpr char kFatalErrorCaption[] = "QOR DRX fatal error";

// Writes text to the debugger, shows it in a box without owner (stop icon,
// OK button) and breaks into the debugger.
void reportFatalError(const char* text);

}  // namespace qor
