// What check-out, write-back and check-in share about the property records of the two databases
// of a workspace: finding the deleted marks and check-out properties of one object, and the test
// that a check-out in the parent belongs to a given workspace and user.
#pragma once

#include <odcore/odbase.h>
#include <odcore/odkernelclasses.h>
#include <odcore/odobjset.h>
#include <odcore/odproperties.h>
#include <odcore/odquery.h>

#include <odtypes/oddate.h>
#include <odtypes/odstring.h>

// The properties of one object selected from Extent by Query's obj member: the query's or the
// extent's error, else 0 with result holding the properties found (the caller clears it).
template <class Extent, class Query, class Property>
int OdQueryPropertiesOf(OdBase* base, const OdRef& object, OdObjectSet& result) {
    Extent extent(base);
    OdClassId propertyClass = Property::ClassIdentifier.GetLocalClassId();
    Query query(base, &propertyClass, OdQUERY_PREFIX);
    // Properties name their object as their own database does: database number 0.
    const OdRef local(object.GetObjId(), 0, object.GetClassId());
    if (const int r = query.Setobj(local); r != 0) return r;
    return extent.Query(&query, &result, nullptr, nullptr);
}

// The deleted marks of the object in workspace.
inline int OdQueryDeletedMarks(OdBase* workspace, const OdRef& object, OdObjectSet& result) {
    return OdQueryPropertiesOf<OdDeletedPropertyAllSet, OdDeletedPropertyQuery,
                               OdDeletedProperty>(workspace, object, result);
}

// The check-out properties of the object in base.
inline int OdQueryCheckOuts(OdBase* base, const OdRef& object, OdObjectSet& result) {
    return OdQueryPropertiesOf<OdCheckOutPropertyAllSet, OdCheckOutPropertyQuery,
                               OdCheckOutProperty>(base, object, result);
}

// 1 when parent holds exactly one check-out property of the object and it names the workspace
// created at workspaceId and the user userName; else 0 (also when the look-up fails).
int OdIsCheckedOutTo(OdBase* parent, const OdRef& object, const OdDateTime& workspaceId,
                     const OdString& userName);
