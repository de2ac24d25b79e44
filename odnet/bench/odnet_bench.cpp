// Round trips of 100-byte jobs, 10 MB transfers and streams of jobs of random sizes over loopback:
// odnet pipes with 1 and 16 logical channels on one pipe (variable and fixed packets), beside a
// plain blocking TCP socket per user doing the same exchange (the ceiling) and, when libzmq is
// there, ZeroMQ REQ/REP (echo_baselines.h). After the runs a table gives every series side by side
// with the ratios odnet/TCP and odnet/ZeroMQ, all from this one run.
#include "echo_baselines.h"

#include <cstdio>
#include <map>
#include <string>
#include <utility>

namespace {

using namespace benchbase;

constexpr size_t SmallJob = 100;
constexpr size_t LargeJob = 10 * 1000 * 1000;
// The random stream: 64 jobs per iteration in all, 1 byte to 1 MB each, from a fixed seed.
constexpr int RandomJobs = 64;
constexpr size_t RandomLargest = 1000 * 1000;
constexpr uint64_t RandomSeed = 20261215;

std::vector<std::vector<size_t>> RandomStream(const benchmark::State& state)
{
    return RandomSizes(static_cast<int>(state.range(0)), RandomJobs, RandomLargest, RandomSeed);
}

void BM_OdnetRoundTrip100B(benchmark::State& state) { OdnetExchange(state, SmallJob, true); }
void BM_OdnetRoundTrip100BFixed(benchmark::State& state) { OdnetExchange(state, SmallJob, false); }
void BM_OdnetTransfer10MB(benchmark::State& state) { OdnetExchange(state, LargeJob, true); }
void BM_OdnetTransfer10MBFixed(benchmark::State& state) { OdnetExchange(state, LargeJob, false); }
void BM_OdnetRandomJobs(benchmark::State& state) { OdnetSizes(state, RandomStream(state), true); }
void BM_OdnetRandomJobsFixed(benchmark::State& state) { OdnetSizes(state, RandomStream(state), false); }
void BM_TcpRoundTrip100B(benchmark::State& state) { TcpExchange(state, SmallJob); }
void BM_TcpTransfer10MB(benchmark::State& state) { TcpExchange(state, LargeJob); }
void BM_TcpRandomJobs(benchmark::State& state) { TcpSizes(state, RandomStream(state)); }
#ifdef ODNET_BENCH_WITH_ZMQ
void BM_ZmqRoundTrip100B(benchmark::State& state) { ZmqExchange(state, SmallJob); }
void BM_ZmqTransfer10MB(benchmark::State& state) { ZmqExchange(state, LargeJob); }
void BM_ZmqRandomJobs(benchmark::State& state) { ZmqSizes(state, RandomStream(state)); }
#endif

// Keeps the real time per iteration of every run beside the console's report.
class TableReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && run.iterations > 0 && !run.error_occurred) {
                const double unit = benchmark::GetTimeUnitMultiplier(run.time_unit);
                perIteration[run.benchmark_name()] = {run.GetAdjustedRealTime() / unit,
                                                      run.GetAdjustedCPUTime() / unit};
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // Seconds per iteration of the named run, 0 when it did not run.
    double Seconds(const std::string& name) const { return Find(name).first; }
    // Processor seconds of the whole process per iteration of the named run, 0 when it did not run.
    double ProcessorSeconds(const std::string& name) const { return Find(name).second; }

private:
    std::pair<double, double> Find(const std::string& name) const
    {
        auto found = perIteration.find(name + "/process_time/real_time");
        return found == perIteration.end() ? std::pair<double, double>{} : found->second;
    }
    std::map<std::string, std::pair<double, double>> perIteration;  // real, processor seconds
};

std::string Figure(double seconds, double exchanges)
{
    char text[64];
    if (seconds <= 0)
        std::snprintf(text, sizeof text, "-");
    else if (exchanges > 0)
        std::snprintf(text, sizeof text, "%.2f k/s", exchanges / seconds / 1000.0);
    else
        std::snprintf(text, sizeof text, "%.1f ms", seconds * 1000.0);
    return text;
}

std::string Ratio(double odnet, double other)
{
    char text[32];
    if (odnet <= 0 || other <= 0)
        std::snprintf(text, sizeof text, "-");
    else
        std::snprintf(text, sizeof text, "%.2f", other / odnet);
    return text;
}

// The table: one row per series and channel count; ratios are speeds (time of the other
// transport over odnet's time), above 1 when odnet is faster.
void PrintTable(const TableReporter& reporter)
{
    struct Series {
        const char* caption;
        const char* odnet;
        const char* tcp;
        const char* zmq;
        double exchanges;  // per iteration over all users for rates, 0 for times
    };
    const Series series[] = {
        {"100-byte round trips", "BM_OdnetRoundTrip100B", "BM_TcpRoundTrip100B",
         "BM_ZmqRoundTrip100B", 2000},
        {"100-byte round trips, fixed packets", "BM_OdnetRoundTrip100BFixed",
         "BM_TcpRoundTrip100B", "BM_ZmqRoundTrip100B", 2000},
        {"10 MB, variable packets", "BM_OdnetTransfer10MB", "BM_TcpTransfer10MB",
         "BM_ZmqTransfer10MB", 0},
        {"10 MB, fixed packets", "BM_OdnetTransfer10MBFixed", "BM_TcpTransfer10MB",
         "BM_ZmqTransfer10MB", 0},
        {"random 1 B-1 MB x64, variable", "BM_OdnetRandomJobs", "BM_TcpRandomJobs",
         "BM_ZmqRandomJobs", 0},
        {"random 1 B-1 MB x64, fixed", "BM_OdnetRandomJobsFixed", "BM_TcpRandomJobs",
         "BM_ZmqRandomJobs", 0},
    };
    std::printf("\n| series | channels | odnet | TCP | ZeroMQ | odnet/TCP | odnet/ZeroMQ | "
                "processor ms odnet | processor ms TCP |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|\n");
    for (const Series& s : series) {
        for (int channels : {1, 16}) {
            const std::string suffix = "/" + std::to_string(channels);
            const double odnet = reporter.Seconds(s.odnet + suffix);
            if (odnet <= 0)
                continue;
            const double tcp = reporter.Seconds(s.tcp + suffix);
            const double zmq = reporter.Seconds(s.zmq + suffix);
            std::printf("| %s | %d | %s | %s | %s | %s | %s | %.1f | %.1f |\n", s.caption,
                        channels, Figure(odnet, s.exchanges).c_str(),
                        Figure(tcp, s.exchanges).c_str(), Figure(zmq, s.exchanges).c_str(),
                        Ratio(odnet, tcp).c_str(), Ratio(odnet, zmq).c_str(),
                        reporter.ProcessorSeconds(s.odnet + suffix) * 1000.0,
                        reporter.ProcessorSeconds(s.tcp + suffix) * 1000.0);
        }
    }
    std::fflush(stdout);
}

}  // namespace

// The CPU column is the processor time of the whole process (both ends of every exchange and
// the transport's threads), per iteration.
#define CHANNELS(bm)                                                                       \
    BENCHMARK(bm)->Arg(1)->Arg(16)->UseRealTime()->MeasureProcessCPUTime()->Unit(           \
        benchmark::kMillisecond)
CHANNELS(BM_OdnetRoundTrip100B);
CHANNELS(BM_OdnetRoundTrip100BFixed);
CHANNELS(BM_TcpRoundTrip100B);
CHANNELS(BM_OdnetTransfer10MB);
CHANNELS(BM_OdnetTransfer10MBFixed);
CHANNELS(BM_TcpTransfer10MB);
CHANNELS(BM_OdnetRandomJobs);
CHANNELS(BM_OdnetRandomJobsFixed);
CHANNELS(BM_TcpRandomJobs);
#ifdef ODNET_BENCH_WITH_ZMQ
CHANNELS(BM_ZmqRoundTrip100B);
CHANNELS(BM_ZmqTransfer10MB);
CHANNELS(BM_ZmqRandomJobs);
#endif

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    TableReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintTable(reporter);
    benchmark::Shutdown();
    return 0;
}
