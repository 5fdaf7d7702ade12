// One query exchange ("VOUT? " and its reply) through Kelvane, the driver layer and the "++"
// controller backend, against the emulated controller over loopback TCP; beside it the same
// bytes from a minimal client on a plain socket. The difference is what the backend adds.
#include "instrument/GpibKelvane.h"
#include "instrument/gpib/DriverLayer.h"
#include "instrument/gpib/plusplus/ControllerConnection.h"
#include "instrument/gpib/plusplus/ControllerProtocol.h"
#include "session/BusOwner.h"
#include "simulator/EmulatedControllerThread.h"

#include <QCoreApplication>
#include <QTcpSocket>

#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

namespace {

simulator::EmulatedControllerThread* gEmulator = nullptr;

// Each benchmark's last argument: how long the emulated controller takes for its bus exchange
// before it answers (0, or a millisecond as a real controller and instrument take).
void answerAfter(const benchmark::State& state, std::size_t argument) {
    gEmulator->setReplyDelay(std::chrono::microseconds(state.range(argument)));
}

void RawClient(benchmark::State& state) {
    answerAfter(state, 0);
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(gEmulator->port()));
    if (!socket.waitForConnected(3000)) {
        state.SkipWithError("no emulator");
        return;
    }
    socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    socket.write("++mode 1\n++auto 0\n++eoi 1\n++eos 3\n++eot_enable 1\n++eot_char 4\n++addr 2\n"
                 "ISET  2\nVSET  12.5\n");
    socket.waitForBytesWritten(1000);
    QByteArray reply;
    for (auto _ : state) {
        socket.write("VOUT? \n++read eoi\n");
        socket.flush();
        reply.clear();
        while (!reply.contains(gpib::plusplus::kEndOfReply)) {
            if (!socket.waitForReadyRead(3000)) {
                state.SkipWithError("no reply");
                return;
            }
            reply += socket.readAll();
        }
        benchmark::DoNotOptimize(reply);
    }
}
BENCHMARK(RawClient)->ArgName("replyDelayUs")->Arg(0)->Arg(1000)->UseRealTime();

void ThroughKelvane(benchmark::State& state) {
    answerAfter(state, 0);
    gpib::installBackend(gpib::plusplus::controllerBackend(
        gpib::transport::TcpAddress{"127.0.0.1", gEmulator->port()}));
    {
        GpibKelvane supply;
        supply.Connect(2);
        supply.ISET(2);
        supply.VSET(12.5);
        for (auto _ : state) {
            benchmark::DoNotOptimize(supply.VOUT());
        }
    }
    gpib::installBackend(nullptr);
}
BENCHMARK(ThroughKelvane)->ArgName("replyDelayUs")->Arg(0)->Arg(1000)->UseRealTime();

// The same query as a request of the bus owner: the backend and the instrument object live on
// the bus thread. With argument 0 the caller is the window's thread, which waits with its event
// loop turning; with 1 it is a thread of its own (as the lab server's calls come).
void ThroughBusOwner(benchmark::State& state) {
    answerAfter(state, 1);
    session::BusOwner owner;
    auto supply = std::make_shared<std::unique_ptr<Kelvane>>();
    owner.perform([supply] {
        gpib::installBackend(gpib::plusplus::controllerBackend(
            gpib::transport::TcpAddress{"127.0.0.1", gEmulator->port()}));
        *supply = std::make_unique<GpibKelvane>();
        (*supply)->Connect(2);
        (*supply)->ISET(2);
        (*supply)->VSET(12.5);
    });
    const auto queries = [&state, &owner, supply] {
        for (auto _ : state) {
            const session::Outcome outcome = owner.call(
                nullptr, [supply](session::Exchange&) { return (*supply)->VOUT().has_value(); },
                std::chrono::milliseconds(0));
            benchmark::DoNotOptimize(outcome);
        }
    };
    if (state.range(0) == 0) {
        queries();
    } else {
        std::thread caller(queries);
        caller.join();
    }
    owner.shutDown([supply] {
        supply->reset();
        gpib::installBackend(nullptr);
    });
}
BENCHMARK(ThroughBusOwner)
    ->ArgNames({"ownThread", "replyDelayUs"})
    ->ArgsProduct({{0, 1}, {0, 1000}})
    ->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    simulator::EmulatedControllerThread emulator;
    gEmulator = &emulator;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
