// Byte streams on a real data file: positioned reads and writes, the size and its clusters, lent
// clusters, region locks, read-ahead, flushing and the changes held in memory when a stream ends,
// and a stream written by another process.
#include <sys/wait.h>
#include <unistd.h>

#include <odcore/odlockspec.h>

#include <cstring>
#include <fstream>

#include "streamtest.h"

using streamtest::Pattern;

TEST_F(StreamTest, AByteWrittenPastTheFirstClusterGrowsTheStreamByOneCluster) {
    OdStorage* stream = NewStream();
    ASSERT_EQ(stream->SetSize(10), 0);
    const char byte = 'x';
    unsigned long written = 0;
    ASSERT_EQ(stream->WriteAt(4096, &byte, 1, &written), 0);
    EXPECT_EQ(written, 1u);
    EXPECT_EQ(stream->GetSize(), 4097u);
    ASSERT_EQ(stream->cluster.GetNum(), 2u);
    OdCluster* second = nullptr;
    ASSERT_EQ(stream->cluster.Get(second, 1, OdSTART), 0);
    EXPECT_EQ(second->clusterNum, 1u);
    EXPECT_EQ(second->data[0], 'x');
    stream->cluster.Unget(second);
    EXPECT_EQ(stream->Flush(), 0);
    stream->Forget();
}

TEST_F(StreamTest, ABytePatternSurvivesAReopen) {
    OdStorage* stream = NewStream();
    const std::vector<char> bytes = Pattern(5 * 4096 + 123);
    unsigned long written = 0;
    ASSERT_EQ(stream->WriteAt(0, bytes.data(), bytes.size(), &written), 0);
    ASSERT_EQ(written, bytes.size());
    ASSERT_EQ(stream->Flush(), 0);
    const OdRef ref = RefOf(stream);
    stream->Forget();
    Reopen();
    OdStorage* again = Load(ref);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->GetSize(), bytes.size());
    EXPECT_EQ(again->cluster.GetNum(), 6u);
    EXPECT_EQ(Content(again), bytes);
    again->Forget();
}
