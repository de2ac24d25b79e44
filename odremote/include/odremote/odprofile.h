// The profiling record of one request (OdProfileInfo): its service code and five counts, four of
// them taken from the message job of the request. Given to a program's OdProfilingCallback
// (odcore/odcallback.h) by the database's exception manager; records never travel.
#pragma once

#include <odremote/odremote_export.h>

#include <odcore/odparamobj.h>

#include <cstdint>

class OdCommJob;

class ODREMOTE_EXPORT OdProfileInfo : public OdParamObject {
public:
    // Every count 0.
    OdProfileInfo(uint16_t serviceCode, unsigned long kind);
    ~OdProfileInfo() override;

    long RecordType() const override { return 3; }
    // Records never travel: nothing is read or written, 0.
    long GetThis(OdCommunication*) override { return 0; }
    long PutThis(OdCommunication*) const override { return 0; }

    // The four words after transID in the job's header area go into the first, third, fourth
    // and fifth counts; the second keeps its value. A null job changes nothing.
    OdProfileInfo& operator=(const OdCommJob* job);

    // The service code's name, "unknown" for a code the table does not list.
    const char* GetService() const;
    uint16_t GetServiceCode() const { return serviceCode; }
    uint32_t GetCount(int index) const { return index >= 0 && index < 5 ? counts[index] : 0; }
    void SetCount(int index, uint32_t value) {
        if (index >= 0 && index < 5) counts[index] = value;
    }

private:
    uint16_t serviceCode;
    uint32_t counts[5] = {0, 0, 0, 0, 0};
};
