#include "session/Session.h"

#include "instrument/Kelvane.h"
#include "session/Sessions.h"
#include "tests/support/BusFixture.h"

#include <gtest/gtest.h>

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
