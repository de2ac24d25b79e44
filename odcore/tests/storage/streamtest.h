// Byte streams on a real data file: the object-store test database with the kernel's cluster,
// storage and compound-document storage classes bound to the kernel's own factory rows, and
// helpers that make, reopen and inspect streams.
#pragma once

#include <odcore/odfactory.h>
#include <odcore/odstatictab.h>
#include <odcore/odstorage.h>

#include <cstdint>
#include <string>
#include <vector>

#include "objectstoretest.h"

namespace streamtest {

// The compound-document storage's description (a dictionary built in memory describes the
// cluster and storage classes already) and the kernel rows of the three classes, then the
// object-store classes' rows.
class Factories {
public:
    explicit Factories(const OdFactoryTab* more) {
        int i = 0;
        for (const uint16_t number : {98, 95, 93})
            for (const OdFactoryTab* row = OdKernelFactoryTab; row->classIdentifier; ++row)
                if (row->classIdentifier->GetLocalClassId().GetClass() == number) rows[i++] = *row;
        rows[i] = OdFactoryTab{nullptr, nullptr, nullptr, nullptr, nullptr, {}, 0,
                               const_cast<OdFactoryTab*>(more)};
    }
    void Append(OdMetaTypeFactory* const* more) {
        int i = 0;
        while (list[i]) ++i;
        for (; more && *more; ++more) list[i++] = *more;
        list[i] = nullptr;
    }
    OdMetaTypeFactory* const* List() { return list; }
    const OdFactoryTab* Rows() const { return rows; }

private:
    OdInheritFactory storage{0, OdString("OdStorage")};
    OdInheritFactory* storageBase[1] = {&storage};
    OdClassFactory oleStorage{OdClassId(93, 0), 4, 1, OdString("OdOLEStorage"), 7, 1,
                              storageBase, 0, nullptr, 0, nullptr};
    OdMetaTypeFactory* list[16] = {&oleStorage, nullptr};
    OdFactoryTab rows[4] = {};
};

// Bytes that differ from position to position (and from seed to seed).
inline std::vector<char> Pattern(size_t length, unsigned seed = 1) {
    std::vector<char> bytes(length);
    uint32_t state = seed * 2654435761u + 7;
    for (char& byte : bytes) {
        state = state * 1103515245u + 12345u;
        byte = static_cast<char>(state >> 16);
    }
    return bytes;
}

}  // namespace streamtest

class StreamTest : public ObjectStoreTest {
protected:
    OdMetaTypeFactory* const* ClassList() override {
        kernel.Append(classes.List());
        return kernel.List();
    }
    const OdFactoryTab* ClassRows() override { return kernel.Rows(); }

    void SetUp() override {
        ObjectStoreTest::SetUp();
        ASSERT_EQ(CreateDatabase(), 0);
    }

    // A new stream of the database, stored (one cluster, size 0).
    template <class T = OdStorage>
    T* NewStream() {
        auto* stream = new T();
        EXPECT_EQ(stream->Assign(&base), 0);
        EXPECT_EQ(stream->SetSize(0), 0);
        return stream;
    }
    // Closes the database and opens it again: nothing of it stays in memory.
    void Reopen() {
        ASSERT_EQ(base.Close(), 0);
        ASSERT_EQ(OpenDatabase(), 0);
    }
    // The stored stream of a reference, loaded (one link count for the caller).
    template <class T = OdStorage>
    T* Load(const OdRef& ref) {
        OdOnDemand lazy(ref, &base);
        OdObject* loaded = nullptr;
        EXPECT_EQ(lazy.Get(loaded), 0);
        return dynamic_cast<T*>(loaded);
    }
    // The whole content of a stream.
    std::vector<char> Content(OdStorage* stream) {
        std::vector<char> bytes(stream->GetSize());
        unsigned long read = 0;
        EXPECT_EQ(stream->ReadAt(0, bytes.data(), bytes.size(), &read), 0);
        EXPECT_EQ(read, bytes.size());
        return bytes;
    }
    // The objects stored in the database (the kernel's classes are counted in the extent of
    // the root class only).
    int StoredObjects() { return Mgr()->NumberOfPersistentObjects(OdClassId(0, 0)); }
    // The clusters of the stream in memory (by their references).
    int ResidentClusters(OdStorage* stream) {
        int resident = 0;
        for (uint32_t i = 0; i < stream->cluster.GetNum(); ++i)
            if (stream->cluster.ReferenceAt(i)->IsInMemory()) ++resident;
        return resident;
    }

    streamtest::Factories kernel{classes.Rows()};
};
