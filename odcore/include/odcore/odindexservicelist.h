// The index services a database's administration has loaded: one entry per service name, in the
// order of first use. The list owns its entries (name and pointer), never the services, which go
// back to their libraries through the administration (OdLocalAdmin::UnloadIndexService).
#pragma once

#include <odcore/odcore_export.h>

#include <odbasics/odvarray.h>
#include <odtypes/odstring.h>

class OdIndexService;

struct ODCORE_EXPORT OdIndexServiceListEntry {
    OdString name;
    OdIndexService* service = nullptr;
};

class ODCORE_EXPORT OdIndexServiceList : public OdCList {
public:
    OdIndexServiceList();
    // Frees every entry (not the services).
    ~OdIndexServiceList() override;

    // Appends (name, service): 0; -5108 when the name is listed; -2030 when the list cannot grow.
    int Add(const OdString& name, OdIndexService* service);
    // The position of the name with its service, or -1 (service then null).
    int Find(const OdString& name, OdIndexService*& service) const;
    // The service or name at a position: null or empty when the position holds nothing.
    void GetService(uint32_t position, OdIndexService*& service) const;
    void GetName(uint32_t position, OdString& name) const;
    // Frees the entry and deletes the element: the list's result (-502 past the end).
    int Remove(uint32_t position);

private:
    OdIndexServiceListEntry* EntryAt(uint32_t position) const;
};
