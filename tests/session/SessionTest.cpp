#include "session/Session.h"

#include "instrument/Kelvane.h"
#include "session/Sessions.h"
#include "tests/support/BusFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

using simulator::DriverCall;

namespace {

// A session's instrument object, as the window that opened it sees it through the bus thread.
class SessionLifecycle : public testing_support::BusFixture {
protected:
    void TearDown() override {
        session.reset();
        sessions.reset();
        owner.reset(); // its thread ends before the bus goes
        BusFixture::TearDown();
    }
    bool hasObject() {
        return owner->performFor([s = session] { return s->hasSupply(); });
    }
    std::vector<DriverCall> calls() const {
        std::vector<DriverCall> made;
        for (const auto& call : bus->transcript()) {
            made.push_back(call.call);
        }
        return made;
    }

    std::unique_ptr<session::BusOwner> owner = std::make_unique<session::BusOwner>();
    std::unique_ptr<session::Sessions> sessions = std::make_unique<session::Sessions>(*owner);
    std::shared_ptr<session::Session> session =
        sessions->open("Orvandel", session::Session::CleanUp::Always);
};

} // namespace

TEST_F(SessionLifecycle, CreatedOnFirstUseAndCleanedUpWhenReleased) {
    EXPECT_FALSE(hasObject());
    sessions->release(session); // nothing there: nothing created, nothing sent
    EXPECT_FALSE(hasObject());
    EXPECT_TRUE(bus->transcript().empty());

    const Kelvane* first = session->perform([](Kelvane& supply) { return &supply; });
    EXPECT_EQ(session->perform([](Kelvane& supply) { return &supply; }), first);
    ASSERT_EQ(sessions->connect(session, 2), 1);
    EXPECT_TRUE(session->isConnected());
    EXPECT_EQ(session->address(), 2);
    bus->clearTranscript();

    sessions->release(session);
    EXPECT_FALSE(hasObject());
    EXPECT_FALSE(session->isConnected());
    EXPECT_EQ(calls(), (std::vector<DriverCall>{DriverCall::Ibclr, DriverCall::Ibonl}));

    bus->clearTranscript();
    // A fresh object, not connected.
    EXPECT_EQ(session->perform([](Kelvane& supply) { return supply.MaxVoltage(); }), 0.0);
    EXPECT_TRUE(bus->transcript().empty());
}

TEST_F(SessionLifecycle, OnlyAConnectThatAnsweredOneConnectsAndTheObjectSurvivesAFailure) {
    EXPECT_NE(sessions->connect(session, 9), 1); // nobody listens at 9
    EXPECT_FALSE(session->isConnected());
    EXPECT_TRUE(hasObject()); // the next press calls Connect on the same object
    const Kelvane* tried = session->perform([](Kelvane& supply) { return &supply; });
    ASSERT_EQ(sessions->connect(session, 2), 1);
    EXPECT_EQ(session->perform([](Kelvane& supply) { return &supply; }), tried);
    EXPECT_EQ(sessions->holderOf(2), "Orvandel");
}

TEST_F(SessionLifecycle, ClosedWithoutWaitingWhileTheBusIsHeld) {
    ASSERT_EQ(sessions->connect(session, 2), 1);
    bus->clearTranscript();
    // The bus is held by an exchange that ends only when told.
    std::mutex mutex;
    std::condition_variable told;
    bool end = false;
    owner->request(nullptr,
                   [&](session::Exchange&) {
                       std::unique_lock lock(mutex);
                       told.wait(lock, [&] { return end; });
                       return true;
                   },
                   session::BusOwner::Wait::Queue, session::BusOwner::Report::None, nullptr, {});

    const auto started = std::chrono::steady_clock::now();
    sessions->closeWithoutWaiting(session);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(500));
    EXPECT_FALSE(session->isConnected());
    EXPECT_EQ(sessions->holderOf(2), std::nullopt);
    EXPECT_TRUE(bus->transcript().empty()); // nothing sent while the bus is held

    {
        const std::lock_guard lock(mutex);
        end = true;
    }
    told.notify_all();
    // Waits its turn behind the release.
    owner->call(
        nullptr, [](session::Exchange&) { return true; }, std::chrono::milliseconds(0));
    EXPECT_FALSE(hasObject());
    EXPECT_EQ(calls(), (std::vector<DriverCall>{DriverCall::Ibclr, DriverCall::Ibonl}));
}
