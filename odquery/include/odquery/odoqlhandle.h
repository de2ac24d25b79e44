// The result handle as the symbol table sees it: a polymorphic object a symbol owns and destroys
// through its virtual destructor. The kinds of result handles and their operations build on this
// base.
#pragma once

#include <odquery/odquery_export.h>

class ODQUERY_EXPORT OdOqlHandle {
public:
    OdOqlHandle() = default;
    OdOqlHandle(const OdOqlHandle&) = delete;
    OdOqlHandle& operator=(const OdOqlHandle&) = delete;
    virtual ~OdOqlHandle();
};
