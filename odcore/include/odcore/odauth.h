// Authorization checks shared by the maintenance entries and the user management.
#pragma once

#include <odcore/odcore_export.h>

class OdBase;

// The administrator check every maintenance and file entry makes first: 0 when authorization is
// off for base or the current user is the administrator (-1) or belongs to the administrator
// group (-2); else -2310 "no access right". -2002 for a null base.
ODCORE_EXPORT int OdCheckAdministrator(OdBase* base);
