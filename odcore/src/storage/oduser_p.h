// What the user management's files share: the walk over the stored users of a database and the
// authorization switch of its administration object.
#pragma once

#include <functional>

class OdBase;
class OdUser;

namespace oduser {

// Whether user authorization is on for the database (flag 0x0002 of its administration object).
bool AuthorizationOn(const OdBase* base);

// Visits every stored user (individual or group) of base in identity order; each is loaded for
// the visit only (visit must Remember it to keep it). visit answers 0 to go on; anything else ends
// the walk and is the result. 0 after the last user; -2012 without database; a fetch refused for
// want of rights gives -2310; the extent's other errors pass through.
int WalkUsers(OdBase* base, const std::function<int(OdUser&)>& visit);

// Stored users, groups or rights of base changed: the rights of its logged-in clients are
// collected again when next asked. Nothing for a database without log-ins of its own.
void InvalidateLogIns(OdBase* base);

// Marks the calling thread as switching authorization on (OdBase::EnableAuthorization): while
// one lives, the default group (user id 1) may be stored with authorization still off.
class EnablingScope {
public:
    EnablingScope();
    ~EnablingScope();
    EnablingScope(const EnablingScope&) = delete;
    EnablingScope& operator=(const EnablingScope&) = delete;
    static bool Active();
};

}  // namespace oduser
