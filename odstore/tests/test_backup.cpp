// External backup: the data files stay unchanged from the start of the backup to its end.

#include <odstore/bks.h>

#include "dbfixture.h"

class Backup : public DbFixture {
protected:
    void Change(unsigned char value) {
        ASSERT_EQ(manager->Begin(0), 2);  // always a level of its own above the backup level
        ASSERT_EQ(TbWrite(dat, 3, 1, Fill(DatSize, 1, value).data()), 0);
        ASSERT_EQ(TbWrite(idx, 1, 1, Fill(IdxSize, 1, value).data()), 0);
        ASSERT_EQ(manager->Commit(0), 1);
    }
};

TEST_F(Backup, StartTwiceAndEndWithoutOne) {
    OpenDb(1);
    EXPECT_EQ(manager->ExternalBackup(0), FT_ERR_NO_BACKUP);
    EXPECT_EQ(manager->IsExternalBackupRunning(), 0);
    EXPECT_EQ(manager->ExternalBackup(1), 0);
    EXPECT_EQ(manager->IsExternalBackupRunning(), 1);
    EXPECT_EQ(manager->ExternalBackup(1), FT_ERR_BACKUP_RUNNING);
    EXPECT_EQ(manager->ExternalBackup(0), 0);
    EXPECT_EQ(manager->IsExternalBackupRunning(), 0);
    EXPECT_EQ(manager->ExternalBackup(0), FT_ERR_NO_BACKUP);

    ASSERT_EQ(manager->Begin(0), 1);
    EXPECT_EQ(manager->ExternalBackup(1), -2998);  // not inside a transaction
    EXPECT_EQ(manager->Commit(0), 0);
}

TEST_F(Backup, FilesStayUnchangedUntilTheEnd) {
    OpenDb(1);
    const auto dat0 = ReadAll(Dat());
    const auto idx0 = ReadAll(Idx());
    ASSERT_EQ(manager->ExternalBackup(1), 0);
    // An outside copier may read the files while they are in backup mode.
    int error = 0;
    const int reader = bksopen(Dat().c_str(), 0x21, error);
    EXPECT_GE(reader, 0);
    if (reader >= 0) bksclose(reader);

    Change(0x51);
    EXPECT_EQ(ReadAll(Dat()), dat0);
    EXPECT_EQ(ReadAll(Idx()), idx0);
    std::vector<unsigned char> back(DatSize);
    ASSERT_EQ(TbRead(dat, 3, 1, back.data()), 0);  // the users see their change
    EXPECT_EQ(back[0], 0x51);

    ASSERT_EQ(manager->Begin(0), 2);
    ASSERT_EQ(TbWrite(dat, 4, 1, Fill(DatSize, 1, 0x66).data()), 0);
    EXPECT_EQ(manager->ExternalBackup(0), -2998);  // a user transaction is still open
    EXPECT_EQ(manager->IsExternalBackupRunning(), 1);
    manager->Abort(0);                              // thrown away; the backup level keeps 0x51
    EXPECT_EQ(ReadAll(Dat()), dat0);

    ASSERT_EQ(manager->ExternalBackup(0), 0);
    EXPECT_EQ(manager->GetLevel(), 0);
    const auto dat1 = ReadAll(Dat());
    EXPECT_EQ(dat1[512 + 2 * DatSize], 0x51);
    EXPECT_EQ(dat1[512 + 3 * DatSize], 4);  // the aborted change never arrived
    EXPECT_EQ(ReadAll(Idx())[512], 0x51);
}

TEST_F(Backup, ClosingDuringBackupLeavesACompleteRecoveryFile) {
    OpenDb(1);
    const auto dat0 = ReadAll(Dat());
    const auto idx0 = ReadAll(Idx());
    ASSERT_EQ(manager->ExternalBackup(1), 0);
    Change(0x52);
    EXPECT_EQ(TbClose(&dat), 0);  // stays registered and open while the backup runs
    EXPECT_NE(dat, nullptr);
    manager.reset();              // closes the files itself
    dat = idx = nullptr;
    EXPECT_EQ(ReadAll(Dat()), dat0);
    EXPECT_EQ(ReadAll(Idx()), idx0);
    const auto recovery = ReadAll(RecoveryPath());
    ASSERT_GE(recovery.size(), 512u);
    EXPECT_EQ(LE32(recovery, 0), RECOVERY_LOG_MAGIC);
    EXPECT_EQ(LE32(recovery, 512), RECOVERY_RECORD_MAGIC);  // the one record of the closing

    FileTransactionManager reopened;
    reopened.RecoveryFileNameEx(OdString(dir.Path().c_str()), 1);
    EXPECT_EQ(reopened.Recover(OdString(dir.Path().c_str())), 0);
    EXPECT_EQ(ReadAll(Dat())[512 + 2 * DatSize], 0x52);
    EXPECT_EQ(ReadAll(Idx())[512], 0x52);
    EXPECT_FALSE(std::filesystem::exists(RecoveryPath()));
}
