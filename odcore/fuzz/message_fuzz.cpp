// libFuzzer target: arbitrary bytes as the values of a message the kernel reads with its record
// decoders (object-state records with their client, reference, lock and watch lists, client ids, file
// information). The message layer here hands out values from the bytes in a plain form: characters 1
// byte, shorts and words 2, longs and double words 4, a string a count byte and that many characters,
// a reference 18 bytes. The first byte picks the record and the peer's protocol version.
//
// A record read whole is written back, read again from what was written and written once more: the
// two writings must agree, or a decoder and its encoder disagree about the record's form.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <odcore/odconnect.h>
#include <odcore/odnote.h>
#include <odcore/odobjstate.h>
#include <odcore/odparamobj.h>
#include <odtypes/odobjid.h>
#include <odtypes/odstring.h>

namespace {

class ByteMessage : public OdCommunication {
public:
    ByteMessage(const uint8_t* data, size_t size, uint16_t version) : in(data, data + size), version(version) {}

    int GetData(void* destination, char type, uint32_t count) override
    {
        for (uint32_t i = 0; i < count; ++i)
            if (!GetOne(destination, type, i))
                return -2506;
        return 0;
    }
    int PutData(const void* source, char type, uint32_t count) override
    {
        for (uint32_t i = 0; i < count; ++i)
            if (!PutOne(source, type, i))
                return -2002;
        return 0;
    }
    uint16_t GetProtocolVersion() const override { return version; }

    const std::vector<uint8_t>& Written() const { return out; }

private:
    static int Width(char type)
    {
        switch (type) {
        case 0: return 1;
        case 1: case 5: return 2;
        case 2: case 6: return 4;
        default: return 0;
        }
    }
    bool Take(void* target, size_t n)
    {
        if (in.size() - at < n)
            return false;
        std::memcpy(target, in.data() + at, n);
        at += n;
        return true;
    }
    void Give(const void* source, size_t n)
    {
        const auto* bytes = static_cast<const uint8_t*>(source);
        out.insert(out.end(), bytes, bytes + n);
    }
    bool GetOne(void* destination, char type, uint32_t i)
    {
        if (int width = Width(type))
            return Take(static_cast<char*>(destination) + size_t(width) * i, size_t(width));
        if (type == 11) {
            uint8_t n = 0;
            char text[256];
            if (!Take(&n, 1) || !Take(text, n))
                return false;
            static_cast<OdString*>(destination)[i] = OdString(text, n);
            return true;
        }
        if (type == 17) {
            uint16_t high = 0, database = 0, classNumber = 0, classVersion = 0;
            uint32_t low = 0, block = 0;
            if (!Take(&high, 2) || !Take(&low, 4) || !Take(&block, 4) || !Take(&database, 2) ||
                !Take(&classNumber, 2) || !Take(&classVersion, 2))
                return false;
            static_cast<OdRef*>(destination)[i] =
                OdRef(OdObjId(high, low, block), database, OdClassId(classNumber, classVersion));
            return true;
        }
        return false;
    }
    bool PutOne(const void* source, char type, uint32_t i)
    {
        if (int width = Width(type)) {
            Give(static_cast<const char*>(source) + size_t(width) * i, size_t(width));
            return true;
        }
        if (type == 11) {
            const char* text = static_cast<const OdString*>(source)[i].StrGet();
            size_t n = text ? std::strlen(text) : 0;
            if (n > 255)
                return false;
            uint8_t count = uint8_t(n);
            Give(&count, 1);
            Give(text, n);
            return true;
        }
        if (type == 17) {
            const OdRef& ref = static_cast<const OdRef*>(source)[i];
            const uint16_t high = ref.GetObjId().GetHigh(), database = ref.GetDatabase();
            const uint32_t low = ref.GetObjId().GetLow(), block = ref.GetObjId().GetBlock();
            const uint16_t classNumber = ref.GetClassId().GetClass(), classVersion = ref.GetClassId().GetVersion();
            Give(&high, 2);
            Give(&low, 4);
            Give(&block, 4);
            Give(&database, 2);
            Give(&classNumber, 2);
            Give(&classVersion, 2);
            return true;
        }
        return false;
    }

    std::vector<uint8_t> in;
    size_t at = 0;
    uint16_t version;
    std::vector<uint8_t> out;
};

// A record of each kind the decoders read, behind one interface.
struct Record {
    virtual ~Record() = default;
    virtual long Get(OdCommunication* c) = 0;
    virtual long Put(OdCommunication* c) const = 0;
};

template <typename T>
struct StateRecord : Record {
    T record;
    long Get(OdCommunication* c) override { return record.GetThis(c); }
    long Put(OdCommunication* c) const override { return record.PutThis(c); }
};

std::unique_ptr<Record> MakeRecord(uint8_t kind)
{
    switch (kind % 9) {
    case 0: return std::make_unique<StateRecord<OdObjStateObjectInfo>>();
    case 1: return std::make_unique<StateRecord<OdObjStateMaxLock>>();
    case 2: return std::make_unique<StateRecord<OdObjStateLockEntry>>();
    case 3: return std::make_unique<StateRecord<OdObjStateWatchEntry>>();
    case 4: return std::make_unique<StateRecord<OdObjStateLockList>>();
    case 5: return std::make_unique<StateRecord<OdObjStateWatchList>>();
    case 6: return std::make_unique<StateRecord<OdClientId>>();
    case 7: return std::make_unique<StateRecord<OdFileInfo>>();
    default: return std::make_unique<StateRecord<OdFileInfoExtended>>();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    // Versions around the ones that change the forms: before the lock user fields, before the
    // client word, and the current one.
    static const uint16_t versions[] = {40, 52, 53, 54, 60};
    const uint16_t version = versions[(data[0] >> 4) % 5];
    std::unique_ptr<Record> first = MakeRecord(data[0] & 0x0F);
    ByteMessage message(data + 1, size - 1, version);
    if (first->Get(&message) != 0)
        return 0;
    ByteMessage written(nullptr, 0, version);
    if (first->Put(&written) != 0)
        return 0;
    std::unique_ptr<Record> second = MakeRecord(data[0] & 0x0F);
    ByteMessage again(written.Written().data(), written.Written().size(), version);
    if (second->Get(&again) != 0)
        std::abort();   // what was written cannot be read back
    ByteMessage rewritten(nullptr, 0, version);
    if (second->Put(&rewritten) != 0 || rewritten.Written() != written.Written())
        std::abort();   // the record changed on the way through its own form
    return 0;
}
