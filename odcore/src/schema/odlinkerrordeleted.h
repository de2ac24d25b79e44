// The link-error entry of a description that refers to one marked deleted, as the check of a
// modify phase's deletions reports it.
#pragma once

#include <odcore/odclassdict.h>
#include <odcore/odcore_export.h>

#include <odtypes/odstring.h>

// "Class <%s> has a reference to deleted class <%s>", filled with the two names.
class ODCORE_EXPORT OdLinkErrorDeletedReference : public OdLinkError {
public:
    OdLinkErrorDeletedReference(int code, const OdString& className, const OdString& deletedClassName)
        : OdLinkError(code, nullptr), className(className), deletedClassName(deletedClassName) {}
    const OdString& GetClassName() const { return className; }
    const OdString& GetDeletedClassName() const { return deletedClassName; }
    OdString GetErrorString() const;

private:
    OdString className;
    OdString deletedClassName;
};

// Registers the entry for the two names with the dictionary's link-error manager.
void OdReportDeletedReference(OdClassDict* dict, int code, const OdString& className,
                             const OdString& deletedClassName);
