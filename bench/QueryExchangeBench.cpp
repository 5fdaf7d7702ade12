// One query exchange ("VOUT? " and its reply) through Kelvane and the driver layer, beside the
// same exchange made directly on the simulated bus: the difference is what the instrument
// class and the driver layer add. The same again with the bus trace listening, and as a
// request through the bus owner (what the monitor, sequences and remote clients pay).
#include "instrument/GpibKelvane.h"
#include "instrument/gpib/BusTrace.h"
#include "instrument/gpib/DriverLayer.h"
#include "session/Sessions.h"
#include "simulator/SimulatedBus.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <array>
#include <memory>
#include <thread>
#include <vector>

namespace {

std::shared_ptr<simulator::SimulatedBus> quietBus() {
    auto bus = std::make_shared<simulator::SimulatedBus>();
    bus->supply().receive("VSET  12.5");
    bus->supply().receive("ISET  2");
    return bus;
}

void DirectOnSimulatedBus(benchmark::State& state) {
    auto bus = quietBus();
    const int ud = bus->ibdev(0, 2, 0, 13, 1, 0);
    std::array<char, 30> buffer{};
    for (auto _ : state) {
        bus->ibwrt(ud, "VOUT? ", 6);
        bus->ibrd(ud, buffer.data(), 30);
        benchmark::DoNotOptimize(buffer);
        bus->clearTranscript();
    }
}
BENCHMARK(DirectOnSimulatedBus);

void ThroughKelvane(benchmark::State& state) {
    auto bus = quietBus();
    gpib::installBackend(bus);
    {
        GpibKelvane supply;
        supply.Connect(2);
        for (auto _ : state) {
            benchmark::DoNotOptimize(supply.VOUT());
            bus->clearTranscript();
        }
    }
    gpib::installBackend(nullptr);
}
BENCHMARK(ThroughKelvane);

// The bus trace window's share of the work on the bus: each record is copied into the
// window's pending batch (drawing happens later, on the window's timer).
struct BatchingSink final : gpib::trace::Sink {
    void record(const gpib::trace::Record& record) override {
        pending.push_back(record);
        if (pending.size() >= 4096) {
            pending.clear();
        }
    }
    std::vector<gpib::trace::Record> pending;
};

void ThroughKelvaneTraced(benchmark::State& state) {
    auto sink = std::make_shared<BatchingSink>();
    sink->pending.reserve(4096);
    gpib::trace::addSink(sink);
    ThroughKelvane(state);
    gpib::trace::removeSink(sink.get());
}
BENCHMARK(ThroughKelvaneTraced);

void ThroughBusOwner(benchmark::State& state) {
    auto bus = quietBus();
    bus->keepTranscript(false); // used on the bus thread from here on
    gpib::installBackend(bus);
    session::BusOwner owner;
    session::Sessions sessions(owner);
    const std::shared_ptr<session::Session> supply = sessions.open("Orvandel");
    sessions.connect(supply, 2);
    for (auto _ : state) {
        // From the owner's thread: the request's hop to the bus thread and back.
        const session::Outcome outcome = owner.call(
            supply,
            [](session::Exchange& exchange) { return exchange.instrument().VOUT().has_value(); },
            std::chrono::milliseconds(0), session::BusOwner::Report::Operator);
        benchmark::DoNotOptimize(outcome);
    }
    sessions.close(supply);
    owner.shutDown([] { gpib::installBackend(nullptr); });
}
BENCHMARK(ThroughBusOwner);

// A blocking call from a thread that is not the owner's (as the lab server's calls come), with
// a pause between calls as a client's round trip leaves one: the bus thread has gone back to
// sleep each time, so every call pays both wake-ups.
void CallFromAnotherThread(benchmark::State& state) {
    auto bus = quietBus();
    bus->keepTranscript(false);
    gpib::installBackend(bus);
    session::BusOwner owner;
    session::Sessions sessions(owner);
    const std::shared_ptr<session::Session> supply = sessions.open("Orvandel");
    sessions.connect(supply, 2);
    std::thread caller([&] {
        for (auto _ : state) {
            const session::Outcome outcome = owner.call(
                supply,
                [](session::Exchange& exchange) {
                    return exchange.instrument().VOUT().has_value();
                },
                std::chrono::milliseconds(1000), session::BusOwner::Report::None);
            benchmark::DoNotOptimize(outcome);
            state.PauseTiming();
            std::this_thread::sleep_for(std::chrono::microseconds(30));
            state.ResumeTiming();
        }
    });
    caller.join();
    sessions.close(supply);
    owner.shutDown([] { gpib::installBackend(nullptr); });
}
BENCHMARK(CallFromAnotherThread)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv); // the bus owner's thread posts to it
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
