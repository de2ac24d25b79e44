#pragma once
// Module entries of odintl: the context entry and the module information.
#include <odintl/odintl_export.h>

extern "C" {

// Context entry, called with 1 at start-up and 0 at shut-down. All tables are built while the
// library is loaded, so there is nothing to do; returns 0.
ODINTL_EXPORT int ___OdI18NContext(int on);

// Module information: each non-null out-pointer receives the compiler banner, the version number
// 0x540, the description "ODAX Internationalization 5.1.9.49 ", the build date and the module name.
ODINTL_EXPORT void GetOdI18nInfo(const char** compiler, int* version, const char** description,
                                 const char** date, const char** moduleName);
}
