// One query exchange ("VOUT? " and its reply) through Kelvane, the driver layer and the VXI-11
// backend, against the emulated gateway over loopback TCP; beside it a bare client making the
// same two RPCs (device_write, device_read) on its own link. The difference is what the
// backend adds.
#include "instrument/GpibKelvane.h"
#include "instrument/gpib/DriverLayer.h"
#include "instrument/gpib/vxi11/RpcChannel.h"
#include "instrument/gpib/vxi11/Vxi11Backend.h"
#include "simulator/EmulatedGatewayThread.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

namespace {

using namespace gpib::vxi11;

// Set by main before any benchmark runs; both benchmarks read the gateway through it, so neither
// may run until main has assigned it.
simulator::EmulatedGatewayThread* gGateway = nullptr;

// Measures the floor: a link opened straight to the gateway's core port, with no driver layer or
// backend in between. The benchmark is skipped when the channel cannot be opened.
void BareRpcClient(benchmark::State& state) {
    int corePort = 0;
    // The port is read inside the gateway thread's run, so its server is only touched from that
    // thread.
    gGateway->run([&] { corePort = gGateway->server().corePort(); });
    RpcChannel core;
    std::string problem;
    if (!core.open({"127.0.0.1", corePort}, {}, problem)) {
        state.SkipWithError("no gateway");
        return;
    }
    // Each call gets its own 5 s from the moment it is made, not one deadline shared by the whole
    // run.
    const auto deadline = [] { return std::chrono::steady_clock::now() + std::chrono::seconds(5); };
    Reply reply;
    XdrWriter create;
    create.i32(2).boolean(false).u32(0).opaque("gpib0,2");
    core.call(kCoreProgram, kCoreVersion, kCreateLink, create.bytes(), deadline(), reply);
    // The first word of the create_link results is skipped and the second is taken as the link id
    // for every later call.
    XdrReader created(reply.results);
    created.i32();
    const std::int32_t link = created.i32();
    // Both argument blocks are encoded once, before the loop, so the loop times only the two RPCs
    // and not the XDR encoding.
    XdrWriter write;
    write.i32(link).u32(10000).u32(0).u32(kFlagEnd).opaque("VOUT? ");
    XdrWriter read;
    read.i32(link).u32(30).u32(10000).u32(0).u32(0).u32(0);
    for (auto _ : state) {
        core.call(kCoreProgram, kCoreVersion, kDeviceWrite, write.bytes(), deadline(), reply);
        core.call(kCoreProgram, kCoreVersion, kDeviceRead, read.bytes(), deadline(), reply);
        benchmark::DoNotOptimize(reply);
    }
}
// Wall-clock time, since most of each iteration is spent waiting on the socket and the gateway
// thread rather than on this thread's CPU.
BENCHMARK(BareRpcClient)->UseRealTime();

void ThroughKelvane(benchmark::State& state) {
    // The backend finds the core port through the gateway's portmapper, so this path includes that
    // lookup the first time the link is opened.
    gpib::installBackend(std::make_shared<Vxi11Backend>(
        gpib::transport::Vxi11Address{"127.0.0.1", gGateway->portmapperPort(), "gpib0"},
        Vxi11Backend::Options{}));
    {
        GpibKelvane supply;
        supply.Connect(2);
        for (auto _ : state) {
            benchmark::DoNotOptimize(supply.VOUT());
        }
    }
    gpib::installBackend(nullptr);
}
BENCHMARK(ThroughKelvane)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    simulator::EmulatedGatewayThread gateway;
    // Recording is switched off on the gateway thread before the gateway serves any exchange, so
    // both benchmarks measure exchanges that are not recorded.
    gateway.run([&] { gateway.server().gateway().record(false); });
    gGateway = &gateway;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
