#pragma once
// Making and destroying the process-wide console and debugger streams (module set-up and
// tear-down).

// Makes the console stream and the debugger stream (level read from the configuration on first
// use) unless they exist.
void OdSysMakeStreams();
// Deletes the debugger stream, then the console stream.
void OdSysDeleteStreams();
