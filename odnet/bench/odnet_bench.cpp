// Round trips of 100-byte jobs and throughput of 10 MB jobs over loopback: odnet pipes with 1 and
// 16 logical channels on one pipe, beside a plain blocking TCP socket doing the same exchange
// (the ceiling) and, when libzmq is there, ZeroMQ REQ/REP (echo_baselines.h).
#include "echo_baselines.h"

namespace {

using namespace benchbase;

constexpr size_t SmallJob = 100;
constexpr size_t LargeJob = 10 * 1000 * 1000;

void BM_OdnetRoundTrip100B(benchmark::State& state) { OdnetExchange(state, SmallJob, true); }
void BM_OdnetTransfer10MB(benchmark::State& state) { OdnetExchange(state, LargeJob, true); }
void BM_OdnetTransfer10MBFixed(benchmark::State& state) { OdnetExchange(state, LargeJob, false); }
void BM_TcpRoundTrip100B(benchmark::State& state) { TcpExchange(state, SmallJob); }
void BM_TcpTransfer10MB(benchmark::State& state) { TcpExchange(state, LargeJob); }
#ifdef ODNET_BENCH_WITH_ZMQ
void BM_ZmqRoundTrip100B(benchmark::State& state) { ZmqExchange(state, SmallJob); }
void BM_ZmqTransfer10MB(benchmark::State& state) { ZmqExchange(state, LargeJob); }
#endif

}  // namespace

BENCHMARK(BM_OdnetRoundTrip100B)->Arg(1)->Arg(16)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TcpRoundTrip100B)->Arg(1)->Arg(16)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OdnetTransfer10MB)->Arg(1)->Arg(16)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OdnetTransfer10MBFixed)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TcpTransfer10MB)->Arg(1)->Arg(16)->UseRealTime()->Unit(benchmark::kMillisecond);
#ifdef ODNET_BENCH_WITH_ZMQ
BENCHMARK(BM_ZmqRoundTrip100B)->Arg(1)->Arg(16)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZmqTransfer10MB)->Arg(1)->Arg(16)->UseRealTime()->Unit(benchmark::kMillisecond);
#endif
