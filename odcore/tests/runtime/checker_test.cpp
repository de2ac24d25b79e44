// Scope guards over thread managers of each concurrency level.
#include <odcore/odchecker.h>

#include <odsys/odthreadmgr.h>
#include <odsys/rw_mutex.h>

#include <gtest/gtest.h>

namespace {

TEST(Guards, NullDatabaseTakesNothing) {
    // A null database has no thread manager, so a writer guard nested in a reader guard of the same
    // thread takes nothing and cannot wait for itself.
    EXPECT_EQ(OdBaseThreadMgr(nullptr), nullptr);
    MTXChecker reader("test", 0, static_cast<const OdBase*>(nullptr));
    MTXChecker writer("test", 1, static_cast<const OdBase*>(nullptr));
}

TEST(Guards, SectionsByLevel) {
    OdThreadMgr one(nullptr, 4);
    OdThreadMgr all(nullptr, 9);
    OdThreadMgr none(nullptr, 0);
    EXPECT_EQ(one.GetSectionCount(), 1u);  // every number enters the one section
    EXPECT_EQ(all.GetSectionCount(), 21u);
    EXPECT_NE(all.GetSection(OdCSRootObject), all.GetSection(OdCSBucketMap));
    EXPECT_EQ(none.GetSectionCount(), 0u);
    {
        CSChecker a("OdRoot::GetBase", OdCSRootObject, &one);
        CSChecker b("OdRoot::GetBase", OdCSBucketMap, &one);  // the same section, re-entered
        CSChecker c("test", OdCSRootObject, &none);
    }
    // Readers and writers take no lock at levels 0 and 4.
    MTXChecker r("test", 0, &one);
    MTXChecker w("test", 1, &none);
}

TEST(Guards, AnyModeButZeroWrites) {
    OdThreadMgr all(nullptr, 9);
    auto* mutex = dynamic_cast<OdGenRW_Mutex*>(all.GetMutex());
    ASSERT_NE(mutex, nullptr);
    {
        MTXChecker guard("test", 5, &all);
        EXPECT_EQ(mutex->GetWriterLevel(), 1);
        EXPECT_EQ(mutex->GetReaderCount(), 0);
    }
    EXPECT_EQ(mutex->GetWriterLevel(), 0);
    {
        MTXChecker guard("test", 0, &all);
        EXPECT_EQ(mutex->GetReaderCount(), 1);
        EXPECT_EQ(mutex->GetWriterLevel(), 0);
    }
    EXPECT_EQ(mutex->GetReaderCount(), 0);
}

TEST(Utilities, UseCSExchangesAndThreadRecordIsReachable) {
    const uint32_t before = UseCS(5);
    EXPECT_EQ(UseCS(before), 5u);
    int32_t* process = GetThreadLocalCurrentProcess();
    ASSERT_NE(process, nullptr);
    EXPECT_EQ(process, GetThreadLocalCurrentProcess());
}

}  // namespace
