// A byte queue of typed values: each value in the type manager's stored form for mode byte 1
// (host byte order), one after the other, without tags, lengths or separators. Configuration and
// parameters cross the client/server wire in it.
#pragma once

#include <odcore/odcore_export.h>

#include <odbasics/memqueue.h>

#include <cstdint>

class OdString;
class OdTypeMgr;

class ODCORE_EXPORT SmartMemQueue : public MemQueue {
public:
    // An empty queue on the type manager (null: the process default manager). Reading advances
    // the memory file's position; the bytes stay in the queue.
    explicit SmartMemQueue(OdTypeMgr* typeMgr = nullptr);
    ~SmartMemQueue() override;

    int Put(int16_t value);
    int Put(int32_t value);
    int Put(const OdString& value);
    int Get(int16_t& value);
    int Get(int32_t& value);
    int Get(OdString& value);

    // Appends count values of the type. 0, or a negative code when the type manager cannot size
    // or store the values or the queue cannot grow.
    int SmartPut(char typeId, const void* value, uint32_t count);

    // Reads count values of the type from the current position into value. 0; -12003 when the
    // queue holds fewer bytes than the values need (nothing is read and the position stays);
    // another negative code when the type manager cannot load the type.
    int SmartGet(char typeId, void* value, uint32_t count);

    OdTypeMgr* GetTypeMgr() const { return typeMgr; }

    SmartMemQueue(const SmartMemQueue&) = delete;
    SmartMemQueue& operator=(const SmartMemQueue&) = delete;

private:
    OdTypeMgr* typeMgr;
};
