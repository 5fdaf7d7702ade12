#pragma once

#include "instrument/DriverFailure.h"

class Kelvane;

namespace session {

class Session;

// What a piece of work sees while it runs (on the bus thread).
class Exchange {
public:
    Exchange(Session* session, const instrument::FailureCapture& capture)
        : session_(session), capture_(capture) {}
    // The request's supply: only for requests made for a session (not for the bus itself).
    Kelvane& instrument();
    Session* session() const { return session_; }
    // A driver call of this request has failed (work that goes on after one usually should not).
    bool failed() const { return capture_.failure().has_value(); }

private:
    Session* session_;
    const instrument::FailureCapture& capture_;
};

} // namespace session
