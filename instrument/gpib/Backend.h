#pragma once

namespace gpib {

// The bus backend: the five driver calls (and the optional listener search) as the C interface has
// them (32-bit results), the calling thread's results of its last call, and the optional per-thread
// registration of a driver that writes its results into the program's own variables.
class Backend {
public:
    virtual ~Backend() = default;

    virtual int ibdev(int board, int pad, int sad, int tmo, int eot, int eos) = 0;
    virtual int ibclr(int ud) = 0;
    virtual int ibonl(int ud, int v) = 0;
    virtual int ibwrt(int ud, const char* bytes, long count) = 0;
    virtual int ibrd(int ud, char* buffer, long count) = 0;

    // Whether a device listens at an address, asked of the board (`ud` its descriptor) without
    // sending a device message. A backend that cannot ask answers false to the first; the
    // driver layer then never calls the second.
    virtual bool offersListenerSearch() const { return false; }
    virtual int ibln(int /*ud*/, int /*pad*/, int /*sad*/, short* listen) {
        *listen = 0;
        return 0;
    }

    // Results of the calling thread's most recent call.
    virtual int threadStatus() = 0;
    virtual int threadError() = 0;
    virtual long threadCount() = 0;

    // A backend whose results only appear after registration answers true and implements
    // the pair; the outcomes are those of the driver's registration call (0 registered,
    // 1 already registered, 2 not multi-threaded, 3 unable to register).
    virtual bool needsRegistration() const { return false; }
    virtual int registerGlobalsForThread() { return 0; }
    virtual int unregisterGlobalsForThread() { return 0; }
};

} // namespace gpib
