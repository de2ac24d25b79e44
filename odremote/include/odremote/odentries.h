// The module entries of odremote. The kernel's loader looks an entry up by "_" and its name, so
// each is exported under both names.
#pragma once

#include <odremote/odremote_export.h>

class OdConnectionFactory;
class OdString;

// A new connection factory of clients; the protocol word is not used.
extern "C" ODREMOTE_EXPORT OdConnectionFactory* GetClientCommFactory(const OdString& protocol);
// A new connection factory of a database server host.
extern "C" ODREMOTE_EXPORT OdConnectionFactory* GetServerCommFactory();
// attach non-zero: -5004 unless the kernel is of version 5.1.9; then (attach and detach) the
// transport's context is started or ended. 0.
extern "C" ODREMOTE_EXPORT int OdInitDll(int attach, int unused);
// Compiler text, version word 0x540, module text "ODAX Communication Layer 5.1.9.49 ", build date,
// module name; each out pointer may be null.
extern "C" ODREMOTE_EXPORT void GETODCOMMINFO(char** compiler, int* version, char** module,
                                             char** buildDate, char** moduleName);
// The module's context entry: does nothing.
extern "C" ODREMOTE_EXPORT void ___OdOdcommContext(int flag);

extern "C" ODREMOTE_EXPORT OdConnectionFactory* _GetClientCommFactory(const OdString& protocol);
extern "C" ODREMOTE_EXPORT OdConnectionFactory* _GetServerCommFactory();
extern "C" ODREMOTE_EXPORT int _OdInitDll(int attach, int unused);
extern "C" ODREMOTE_EXPORT void _GETODCOMMINFO(char** compiler, int* version, char** module,
                                              char** buildDate, char** moduleName);
