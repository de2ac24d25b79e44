// Profiling records of requests.
#include <odremote/odprofile.h>

#include <odremote/odcommjob.h>
#include <odremote/odservicecodes.h>

OdProfileInfo::OdProfileInfo(uint16_t code, unsigned long kind)
    : OdParamObject(kind), serviceCode(code) {}

OdProfileInfo::~OdProfileInfo() = default;

OdProfileInfo& OdProfileInfo::operator=(const OdCommJob* job) {
    // A null job changes nothing. Otherwise the job's words 0 to 3 land in entries 0, 2, 3 and 4,
    // and counts[1] keeps its value.
    if (!job) return *this;
    counts[0] = job->words[0];
    counts[2] = job->words[1];
    counts[3] = job->words[2];
    counts[4] = job->words[3];
    return *this;
}

const char* OdProfileInfo::GetService() const { return ::ServiceName(serviceCode); }
