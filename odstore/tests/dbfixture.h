// A small database for the transaction tests: "objects.dat" (cluster size 64) and "objects.idx"
// (cluster size 128) in a temporary directory, registered with one FileTransactionManager whose
// recovery file is <dir>/recovery/objects.dat.
#pragma once

#include <odstore/ftrans.h>
#include <odstore/tbfile.h>
#include <odstore/vio.h>

#include <odtypes/odstring.h>

#include "storetest.h"

#include <cstring>
#include <memory>

class DbFixture : public ::testing::Test {
protected:
    static constexpr uint32_t DatSize = 64;
    static constexpr uint32_t IdxSize = 128;

    void SetUp() override {
        MakeFile(Dat(), DatSize, 8);
        MakeFile(Idx(), IdxSize, 4);
    }
    void TearDown() override { CloseDb(); }

    std::string Dat() const { return dir.File("objects.dat"); }
    std::string Idx() const { return dir.File("objects.idx"); }
    std::string RecoveryPath() const { return dir.File("recovery/objects.dat"); }

    static void MakeFile(const std::string& path, uint32_t clusterSize, uint32_t n) {
        tbh_t* t = nullptr;
        ASSERT_EQ(_TbCreate(&t, path.c_str(), 0x3, clusterSize, 0x8), 0);
        uint32_t next = 1;
        ASSERT_EQ(_TbGrow(t, &next, n), 0);
        for (uint32_t k = 1; k <= n; ++k) {
            std::vector<unsigned char> c(clusterSize, static_cast<unsigned char>(k));
            ASSERT_EQ(_Tbwrite(t, k, 1, c.data()), 0);
        }
        ASSERT_EQ(_TbClose(&t), 0);
    }

    // Opens the manager and both files; recovery mode as given.
    void OpenDb(int recoveryMode = 1) {
        manager = std::make_unique<FileTransactionManager>();
        manager->RecoveryFileNameEx(OdString(dir.Path().c_str()), 1);
        ASSERT_EQ(manager->Recover(OdString(dir.Path().c_str())), 0);
        manager->SetRecoveryMode(recoveryMode);
        ASSERT_EQ(TbOpen(&dat, Dat().c_str(), 0x3, nullptr, nullptr, manager.get()), 0);
        ASSERT_EQ(TbOpen(&idx, Idx().c_str(), 0x3, nullptr, nullptr, manager.get()), 0);
    }

    void CloseDb() {
        if (!manager) return;
        if (dat) TbClose(&dat);
        if (idx) TbClose(&idx);
        dat = idx = nullptr;
        manager.reset();
    }

    static std::vector<unsigned char> Fill(uint32_t clusterSize, uint32_t count, unsigned char value) {
        return std::vector<unsigned char>(std::size_t{clusterSize} * count, value);
    }
    // count clusters, each filled with the low byte of a stamp of its own (*stamp counts on)
    // and that stamp in its first four bytes: no two clusters written this way are alike.
    static std::vector<unsigned char> Stamped(uint32_t clusterSize, uint32_t count, uint32_t* stamp) {
        std::vector<unsigned char> source(std::size_t{clusterSize} * count);
        for (uint32_t k = 0; k < count; ++k) {
            ++*stamp;
            unsigned char* cluster = source.data() + std::size_t{k} * clusterSize;
            std::memset(cluster, static_cast<int>(*stamp & 0xFF), clusterSize);
            std::memcpy(cluster, stamp, sizeof *stamp);
        }
        return source;
    }

    TempDir dir;
    std::unique_ptr<FileTransactionManager> manager;
    tbh_t* dat = nullptr;
    tbh_t* idx = nullptr;
};
