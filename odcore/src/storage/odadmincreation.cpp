// The creation time of a stored dictionary or database, set after the fact: a dictionary made
// from compiled class descriptions carries the generation time its factory tables are
// registered with, so that opening it with those tables finds them.
#include <odcore/odadmin.h>
#include <odcore/odrootblock.h>

int OdLocalAdmin::SetCreationTime(const OdDateTime& time) {
    if (!rootBlock) return OdERR_NO_DATABASE;
    const OdDateTime old = rootBlock->creationTime;
    rootBlock->creationTime = time;
    const int r = rootBlock->Save();
    if (r != 0) rootBlock->creationTime = old;
    return r;
}
