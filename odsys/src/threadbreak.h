#pragma once
// The debug break that the Cancel answers of the lock diagnostics ask for.

// Breaks into the debugger when one is attached to the process. Without a debugger a break would
// end the process, so nothing happens then (a server must never be stopped by a diagnostic).
void OdBreakIntoDebugger();
