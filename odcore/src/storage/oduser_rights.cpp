// Rights of users and groups and what the log-in needs of the users: the collection of a user's
// rights with those of its groups, the look-up of individuals and users, the membership test
// through groups, and the replacement of a password stored in the old form.
#include "oduser_p.h"

#include <odcore/odadmin.h>
#include <odcore/odauth.h>
#include <odcore/odbase.h>
#include <odcore/odkernelclasses.h>
#include <odcore/odlockspec.h>
#include <odcore/odpassword.h>

#include <odbasics/oderror.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <string>

namespace {

// The low three bits hold read, write and delete. The top bit stays apart from them so that
// masking with kRightBits drops it from class rights while attribute rights can carry it along.
constexpr uint16_t kRightBits = 0x0007;
constexpr uint16_t kOutsideRange = 0x8000;

// Every nonzero argument counts as granted, whatever its value: read 1, write 0 and del 5 give
// 0x0005.
uint16_t RightBits(unsigned short read, unsigned short write, unsigned short del) {
    return static_cast<uint16_t>((read ? 0x0001 : 0) | (write ? 0x0002 : 0) | (del ? 0x0004 : 0));
}

OdCollectedClassRight* FindEntry(OdCollectedRights& list, const OdClassId& id) {
    for (OdCollectedClassRight& entry : list)
        if (entry.descId == id) return &entry;
    return nullptr;
}

bool Visited(const std::vector<OdObjId>& visited, const OdObjId& id) {
    return std::find(visited.begin(), visited.end(), id) != visited.end();
}

// Whether a stored value character belongs to the alphabet of the old form.
bool IsLegacyAlphabet(char c) {
    return c == '.' || c == '/' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
           (c >= 'a' && c <= 'z');
}

// The value of an alphabet character (see OdCryptString).
unsigned LegacyValue(char c) {
    // Works only on characters IsLegacyAlphabet accepted and relies on their ASCII order: '.'
    // gives 0, '/' 1, '0' 2, '9' 11, 'A' 12, 'Z' 37, 'a' 38 and 'z' 63, so the 64 characters cover
    // six bits without gaps.
    if (c <= '9') return static_cast<unsigned>(c - '.');
    if (c <= 'Z') return static_cast<unsigned>(c - 'A' + 12);
    return static_cast<unsigned>(c - 'a' + 38);
}

}  // namespace

// ---- rights ---------------------------------------------------------------------------------

OdRight::OdRight(OdUser* owner, const OdClassId& id, unsigned short read, unsigned short write,
                 unsigned short del)
    : rights(RightBits(read, write, del)), descId(id), pUser(owner) {}

// A plain OdRight cannot be collected; the derived kinds say how they enter the list. The error
// ends AccumulateRights.
int OdRight::AddToList(OdCollectedRights&) const { return OdERR_INTERNAL; }

int OdRight::Store(OdDepthMode depth) {
    const int r = OdObject::Store(depth);
    // Only a store that succeeded makes the clients collect again; after a failure the collected
    // rights still hold.
    if (r >= 0) oduser::InvalidateLogIns(GetBase());
    return r;
}

int OdRight::Delete(OdDepthMode depth) {
    const int r = OdObject::Delete(depth);
    if (r >= 0) oduser::InvalidateLogIns(GetBase());
    return r;
}
// Both forms answer 0 here, so a right matches nothing unless its own class overrides the form
// asked for.
int OdRight::Match(const OdClassId&) const { return 0; }
int OdRight::Match(const OdClassId&, const OdClassId&, uint16_t, char) const { return 0; }

// Rights to the same class from a user and its groups add up in one entry: read (1) from one and
// write (2) from another give 3. Nothing collected takes a right away, so the order of collection
// does not change the sum.
int OdClassRight::AddToList(OdCollectedRights& list) const {
    if (OdCollectedClassRight* entry = FindEntry(list, descId)) {
        entry->rights = static_cast<uint16_t>(entry->rights | (rights & kRightBits));
        return 0;
    }
    OdCollectedClassRight entry;
    entry.descId = descId;
    entry.rights = static_cast<uint16_t>(rights & kRightBits);
    list.push_front(std::move(entry));
    return 0;
}

int OdClassRight::Match(const OdClassId& id) const { return id == descId ? 1 : 0; }

OdAttributeRight::OdAttributeRight(OdUser* owner, const OdClassId& id, const OdClassId& scopeId,
                                   uint16_t position, char type, const OdString& lower,
                                   const OdString& upper, unsigned short outside,
                                   unsigned short read, unsigned short write, unsigned short del)
    : OdRight(owner, id, read, write, del),
      scope(scopeId),
      memberpos(position),
      typeId(type),
      from(lower),
      to(upper) {
    if (outside) rights |= kOutsideRange;
}

// Unlike class rights, attribute rights are not merged: each is appended with its own range, even
// where class and member are the same. The class entry is made on demand and gets no class-wide
// rights from here.
int OdAttributeRight::AddToList(OdCollectedRights& list) const {
    OdCollectedClassRight* entry = FindEntry(list, descId);
    if (!entry) {
        OdCollectedClassRight fresh;
        fresh.descId = descId;
        list.push_front(std::move(fresh));
        // Taken from the list after the insertion, because fresh has been moved from and ends with
        // this block.
        entry = &list.front();
    }
    OdCollectedAttributeRight attribute;
    attribute.rights = static_cast<uint16_t>(rights & (kRightBits | kOutsideRange));
    attribute.scope = scope;
    attribute.memberpos = memberpos;
    attribute.typeId = typeId;
    attribute.from = from;
    attribute.to = to;
    entry->attributes.push_back(std::move(attribute));
    return 0;
}

// The range and the granted rights take no part, so two rights on one member with different ranges
// both match.
int OdAttributeRight::Match(const OdClassId& id, const OdClassId& scopeId, uint16_t position,
                            char type) const {
    return id == descId && scopeId == scope && position == memberpos && type == typeId ? 1 : 0;
}

// ---- collecting the rights of a user --------------------------------------------------------

int OdUser::AccumulateRights(OdCollectedRights& list) {
    std::vector<OdObjId> visited;
    return AccumulateRights(list, visited);
}

int OdUser::AccumulateRights(OdCollectedRights& list, std::vector<OdObjId>& visited) {
    // Recorded before any group is followed, so a cycle of memberships leading back here stops.
    visited.push_back(GetObjId());
    OdLockSpec noLock(OdNO_LOCK_MODE, OdFLAT);
    OdWatchSpec noWatch;
    int r = 0;
    for (long pos = 0; r == 0; ++pos) {
        OdObject* object = nullptr;
        r = rights.Get(object, pos, OdSTART, &noLock, &noWatch);
        if (r != 0) break;
        const auto* right = dynamic_cast<OdRight*>(object);
        r = right ? right->AddToList(list) : OdERR_NOT_DERIVED;
        // A loaded right holds its owner through its pointer member: both go back together
        // unless someone else holds the owner.
        if (object->ForgetCycle(OdNO_ONDEMAND) < 0) object->Forget();
    }
    // The end of the set is the normal way out of the loop, but the next loop runs only while r is
    // 0.
    if (r == OdERR_END_OF_SET) r = 0;
    // A group met before (memberships that form a cycle, or a group reached twice) adds
    // nothing new: it is not entered again.
    for (long pos = 0; r == 0; ++pos) {
        // The identity is read from the reference first, so a group already met is not even
        // loaded. With a user in A and B, both members of C, C is entered through A and skipped
        // under B; otherwise its attribute rights would be listed twice.
        const OdOnDemand* element = memberOf.ElementAt(static_cast<uint32_t>(pos));
        if (!element) break;
        if (Visited(visited, element->GetRef().GetObjId())) continue;
        OdObject* object = nullptr;
        r = memberOf.Get(object, pos, OdSTART, &noLock, &noWatch);
        if (r != 0) break;
        auto* group = dynamic_cast<OdUser*>(object);
        if (!group) r = OdERR_NOT_DERIVED;
        else if (!Visited(visited, group->GetObjId())) r = group->AccumulateRights(list, visited);
        // Released only after the recursion, which still reads the group's own sets.
        object->Forget();
    }
    return r == OdERR_END_OF_SET ? 0 : r;
}

// ---- look-ups for the log-in -----------------------------------------------------------------

int OdFindIndividual(OdBase* base, const OdString& loginName, OdIndividual*& individual) {
    individual = nullptr;
    int count = 0;
    OdIndividual* first = nullptr;
    // The walk goes on after the first hit, since only a complete pass shows whether the login
    // name is unique.
    const int r = oduser::WalkUsers(base, [&](OdUser& user) {
        auto* candidate = dynamic_cast<OdIndividual*>(&user);
        if (!candidate || !(candidate->loginName == loginName)) return 0;
        if (++count == 1) {
            candidate->Remember();
            first = candidate;
        }
        return 0;
    });
    // The link taken on the first hit is given back on every failing way out; on success it passes
    // to the caller, who must Forget it.
    if (r < 0 || count != 1) {
        if (first) first->Forget();
        if (r < 0) return r;
        return count == 0 ? OdERR_LOGIN_NAME_NOT_FOUND : OdERR_USER_NOT_UNIQUE;
    }
    individual = first;
    return 0;
}

int OdFindUser(OdBase* base, int16_t userId, OdUser*& user) {
    user = nullptr;
    int count = 0;
    const int r = oduser::WalkUsers(base, [&](OdUser& candidate) {
        if (candidate.userId != userId) return 0;
        if (++count == 1) {
            candidate.Remember();
            user = &candidate;
        }
        return 0;
    });
    if (r < 0 || count != 1) {
        if (user) user->Forget();
        // Cleared so that the caller never sees the object just released.
        user = nullptr;
        if (r < 0) return r;
        return count == 0 ? OdERR_LOGIN_NAME_NOT_FOUND : OdERR_USER_NOT_UNIQUE;
    }
    return 0;
}

// Answers 1 for a member, 0 for none, negative on error. With user 7 in group 3 and group 3 in
// group 5, asking for 5 queues 3 first and finds 5 through it. The start counts as visited and is
// not compared, so asking for a user's own id gives 0.
int OdIsMemberOf(OdBase* base, int16_t userId, int16_t groupId) {
    OdUser* start = nullptr;
    int r = OdFindUser(base, userId, start);
    if (r < 0) return r;
    // Breadth first over the memberships; each group is entered once.
    std::vector<OdObjId> visited{start->GetObjId()};
    // Each queued user carries one link, the start's coming from OdFindUser. It is released once
    // its memberships are read, or after the loop if the search ends early.
    std::deque<OdUser*> pending{start};
    OdLockSpec noLock(OdNO_LOCK_MODE, OdFLAT);
    OdWatchSpec noWatch;
    int found = 0;
    while (!pending.empty()) {
        OdUser* user = pending.front();
        pending.pop_front();
        for (long pos = 0; r == 0 && !found; ++pos) {
            const OdOnDemand* element = user->memberOf.ElementAt(static_cast<uint32_t>(pos));
            if (!element) break;
            if (Visited(visited, element->GetRef().GetObjId())) continue;
            OdObject* object = nullptr;
            r = user->memberOf.Get(object, pos, OdSTART, &noLock, &noWatch);
            if (r != 0) break;
            auto* group = dynamic_cast<OdUser*>(object);
            if (group && !Visited(visited, group->GetObjId())) {
                visited.push_back(group->GetObjId());
                if (group->userId == groupId) found = 1;
                // The queue's own link; the Forget below returns the one from Get.
                object->Remember();
                pending.push_back(group);
            }
            object->Forget();
        }
        user->Forget();
        if (r == OdERR_END_OF_SET) r = 0;
        if (r < 0 || found) break;
    }
    for (OdUser* left : pending) left->Forget();
    return r < 0 ? r : found;
}

// ---- passwords of the old form ----------------------------------------------------------------

bool OdIsLegacyPasswordValue(const OdString& stored) {
    if (stored.UnitSize() != 1 || stored.IsEmpty()) return false;
    const size_t length = stored.Len();
    if (length % 12 != 0) return false;
    const char* text = stored.StrGet();
    for (size_t i = 0; i < length; ++i) {
        const char c = text[i];
        // Each group is eleven alphabet characters and a '$', so 24 characters need '$' at 11 and
        // 23. At index 10 '2' (value 4) passes and '/' (value 1) does not.
        if (i % 12 == 11) {
            if (c != '$') return false;
        } else if (!IsLegacyAlphabet(c)) {
            return false;
        } else if (i % 12 == 10 && LegacyValue(c) % 4 != 0) {
            return false;  // the last character carries four cipher bits and two zero bits
        }
    }
    return true;
}

int OdUpgradeLegacyPassword(OdIndividual& individual, const OdString& password) {
    // The limit is in bytes: a length of 10 with two-byte units counts as 20.
    if (static_cast<size_t>(password.Len()) * password.UnitSize() > OdPASSWORD_MAX_LENGTH)
        return OdERR_PASSWORD_TOO_LONG;
    const OdString stored = individual.password;
    if (!OdIsLegacyPasswordValue(stored)) return OdERR_PASSWORD_INCORRECT;
    OdString presented = OdAdmin::Crypt(password);
    // Compared without an early exit, so the time does not tell how much matched.
    const size_t length = stored.Len();
    // Unequal lengths settle the result and skip the loop, which would otherwise read past the
    // shorter text.
    unsigned difference = presented.Len() == stored.Len() ? 0u : 1u;
    if (difference == 0) {
        const char* a = stored.StrGet();
        const char* b = presented.StrGet();
        for (size_t i = 0; i < length; ++i)
            difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    }
    // Wiped before the verdict is looked at, so both outcomes pass through it.
    OdPasswordClear(presented);
    if (difference != 0) return OdERR_PASSWORD_INCORRECT;
    OdString verifier;
    int r = OdPasswordMakeVerifier(password, verifier);
    if (r != 0) return r;
    individual.password = verifier;
    // The qualified call goes straight to OdObject's Store, past any override in the classes
    // between.
    r = individual.OdObject::Store(OdFLAT);
    // After a failed store the object in memory carries the old value again, so a later attempt
    // still recognises the old form.
    if (r < 0) individual.password = stored;
    return r;
}
