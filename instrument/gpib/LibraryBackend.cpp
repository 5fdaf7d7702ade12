/*
 * Loads a GPIB driver library at run time and presents it as a Backend. resolve looks up the calls
 * the program needs, the optional ones and the exported result variables, then picks one of three
 * styles for reading each call's status, error and count. Each driver call first clears the
 * thread's refusal and then forwards; an out-of-range primary address is refused here instead, and
 * threadStatus, threadError and threadCount report that refusal ahead of the driver. In
 * Registration style, registerGlobalsForThread must run on a thread before results can be read
 * there. loadDriverLibrary tries the given path or the usual names in order and keeps the first
 * library that resolves.
 */
#include "instrument/gpib/LibraryBackend.h"

#include "instrument/gpib/DriverEntryPoints.h"
#include "instrument/gpib/GpibCodes.h"
#include "instrument/gpib/SharedLibrary.h"

#include <bit>
#include <optional>

namespace gpib {
namespace {

// The variables a registering driver writes its results into, one set per thread.
thread_local int tStatus = 0;
thread_local int tError = 0;
thread_local int tCount = 0;
// In Registration style threadCount reports this variable; tCount is only handed to the driver.
thread_local long tLongCount = 0;

// A call the backend refused itself, before the driver saw it.
struct Refusal {
    int status;
    int error;
};
// ibdev and ibln set this when they refuse an address; each call that reaches the driver clears it
// first. While it is set, the thread's status, error and count come from it and not from the
// driver.
thread_local std::optional<Refusal> tRefusal;

class LibraryBackend final : public Backend {
public:
    explicit LibraryBackend(std::unique_ptr<SharedLibrary> library)
        : library_(std::move(library)) {}

    // Resolves every call the program needs; false names what is missing.
    bool resolve(std::string& missing) {
        // Casts the resolved address to the member's own function-pointer type and adds every name
        // that is absent to missing, comma-separated; for example, without ibclr and ibrd, missing
        // reads "ibclr, ibrd".
        const auto find = [this, &missing](auto& target, const char* name) {
            target = reinterpret_cast<std::remove_reference_t<decltype(target)>>(
                library_->resolve(name));
            if (!target) {
                missing += missing.empty() ? name : std::string(", ") + name;
            }
        };
        find(ibdev_, "ibdev");
        find(ibclr_, "ibclr");
        find(ibonl_, "ibonl");
        find(ibwrtLong_, "ibwrt");
        find(ibrdLong_, "ibrd");

        // Same cast, but an absent name is left as null without a message; which of these exist
        // decides the style and whether listener search is offered.
        const auto maybe = [this](auto& target, const char* name) {
            target = reinterpret_cast<std::remove_reference_t<decltype(target)>>(
                library_->resolve(name));
        };
        maybe(ibln_, "ibln");
        maybe(threadIbsta_, "ThreadIbsta");
        maybe(threadIberr_, "ThreadIberr");
        maybe(threadIbcntl_, "ThreadIbcntl");
        maybe(threadIbcnt_, "ThreadIbcnt");
        maybe(register_, "RegisterGpibGlobalsForThread");
        maybe(unregister_, "UnregisterGpibGlobalsForThread");

        // These are data addresses, so they are bit_cast into pointers to volatile; each read goes
        // through to the variable the driver writes.
        const auto variable = [this](auto& target, const char* name) {
            target =
                std::bit_cast<std::remove_reference_t<decltype(target)>>(library_->resolve(name));
        };
        variable(ibstaVariable_, "ibsta");
        variable(iberrVariable_, "iberr");
        variable(ibcntlVariable_, "ibcntl");

        // A library that offers several ways is used through the first of these.
        if (threadIbsta_ && threadIberr_ && (threadIbcntl_ || threadIbcnt_)) {
            style_ = Style::PerThreadFunctions;
        } else if (register_ && unregister_) {
            style_ = Style::Registration;
        } else if (ibstaVariable_ && iberrVariable_ && ibcntlVariable_) {
            style_ = Style::ExportedVariables; // single-threaded drivers' own globals
        } else {
            // With no usable style, all three alternatives go into missing as one entry, so
            // resolve fails even when every required call was found.
            missing += std::string(missing.empty() ? "" : ", ") +
                       "ThreadIbsta/ThreadIberr/ThreadIbcntl, RegisterGpibGlobalsForThread or "
                       "ibsta/iberr/ibcntl";
        }
        // The newer interface (per-thread count without the long form) counts in size_t.
        sizeCounts_ = style_ == Style::PerThreadFunctions && !threadIbcntl_;
        // ibwrt and ibrd are looked up again under their size_t signatures; once sizeCounts_ is
        // set, ibwrt and ibrd call these and never the long-form pointers.
        if (sizeCounts_) {
            maybe(ibwrtSize_, "ibwrt");
            maybe(ibrdSize_, "ibrd");
        }
        return missing.empty();
    }

    // How the program reads each call's status, error and count from this library.
    std::string resultSource() const {
        // Feeds the description printed at start, naming whichever count function
        // PerThreadFunctions actually uses.
        switch (style_) {
        case Style::PerThreadFunctions:
            return threadIbcntl_ ? "ThreadIbsta/ThreadIberr/ThreadIbcntl"
                                 : "ThreadIbsta/ThreadIberr/ThreadIbcnt";
        case Style::Registration: return "RegisterGpibGlobalsForThread";
        case Style::ExportedVariables: return "the variables ibsta/iberr/ibcntl";
        }
        // Reached only for a value outside the enumeration.
        return {};
    }
    // May be empty when the system records no name; loadDriverLibrary then shows the candidate
    // name instead.
    std::string path() const { return library_->path(); }

    int ibdev(int board, int pad, int sad, int tmo, int eot, int eos) override {
        // Returns -1 as the descriptor, as a failing driver would, and records kERR with kEARG for
        // this thread.
        if (pad < 0 || pad > kHighestPrimaryAddress) {
            // Some drivers misbehave on such an address: refuse it as a driver would.
            tRefusal = Refusal{kERR, kEARG};
            return -1;
        }
        // Cleared so that a refusal from an earlier call does not hide this call's driver results.
        tRefusal.reset();
        return ibdev_(board, pad, sad, tmo, eot, eos);
    }
    int ibclr(int ud) override {
        return call([&] { return ibclr_(ud); });
    }
    int ibonl(int ud, int v) override {
        return call([&] { return ibonl_(ud, v); });
    }
    int ibwrt(int ud, const char* bytes, long count) override {
        return call([&] {
            // sizeCounts_ was fixed by resolve, so the pointer called here is always the one
            // resolved for that signature.
            return sizeCounts_ ? ibwrtSize_(ud, bytes, static_cast<std::size_t>(count))
                               : ibwrtLong_(ud, bytes, count);
        });
    }
    int ibrd(int ud, char* buffer, long count) override {
        return call([&] {
            return sizeCounts_ ? ibrdSize_(ud, buffer, static_cast<std::size_t>(count))
                               : ibrdLong_(ud, buffer, count);
        });
    }

    // Callers must check this before ibln, which calls ibln_ without a null test.
    bool offersListenerSearch() const override { return ibln_ != nullptr; }
    int ibln(int ud, int pad, int sad, short* listen) override {
        // Unlike ibdev, the refusal returns kERR itself and sets *listen to 0, so the caller also
        // sees no listener.
        if (pad < 0 || pad > kHighestPrimaryAddress) {
            tRefusal = Refusal{kERR, kEARG};
            *listen = 0;
            return kERR;
        }
        return call([&] { return ibln_(ud, pad, sad, listen); });
    }

    int threadStatus() override {
        // A refusal takes precedence over whatever the driver last reported on this thread.
        if (tRefusal) return tRefusal->status;
        switch (style_) {
        case Style::PerThreadFunctions: return threadIbsta_();
        case Style::Registration: return tStatus;
        case Style::ExportedVariables: return *ibstaVariable_;
        }
        // Only for a value outside the enumeration.
        return kERR;
    }
    int threadError() override {
        if (tRefusal) return tRefusal->error;
        switch (style_) {
        case Style::PerThreadFunctions: return threadIberr_();
        case Style::Registration: return tError;
        case Style::ExportedVariables: return *iberrVariable_;
        }
        return kEDVR;
    }
    long threadCount() override {
        // A refused call transferred nothing.
        if (tRefusal) return 0;
        switch (style_) {
        case Style::PerThreadFunctions:
            return threadIbcntl_ ? threadIbcntl_() : static_cast<long>(threadIbcnt_());
        case Style::Registration: return tLongCount;
        case Style::ExportedVariables: return *ibcntlVariable_;
        }
        return 0;
    }

    bool needsRegistration() const override { return style_ == Style::Registration; }
    int registerGlobalsForThread() override {
        // Each calling thread passes its own thread_local variables, so every registered thread
        // receives results in a separate set. The driver's return code is handed back unchanged
        // for registerThreadGlobals to act on.
        return register_(&tStatus, &tError, &tCount, &tLongCount);
    }
    int unregisterGlobalsForThread() override { return unregister_(); }

private:
    // Clears the refusal before the driver runs, so the status read afterwards belongs to this
    // call.
    template <typename Call> int call(Call driverCall) {
        tRefusal.reset();
        return driverCall();
    }

    // Owns the loaded library; every pointer below points into it and is usable only while it
    // stays loaded.
    std::unique_ptr<SharedLibrary> library_;
    entry::Ibdev ibdev_ = nullptr;
    entry::Ibclr ibclr_ = nullptr;
    entry::Ibonl ibonl_ = nullptr;
    entry::IbwrtLong ibwrtLong_ = nullptr;
    entry::IbrdLong ibrdLong_ = nullptr;
    // This pointer and ibrdSize_ are set only when sizeCounts_ is true.
    entry::IbwrtSize ibwrtSize_ = nullptr;
    entry::IbrdSize ibrdSize_ = nullptr;
    entry::Ibln ibln_ = nullptr; // optional
    entry::ThreadInt threadIbsta_ = nullptr;
    entry::ThreadInt threadIberr_ = nullptr;
    entry::ThreadLong threadIbcntl_ = nullptr;
    entry::ThreadInt threadIbcnt_ = nullptr;
    entry::RegisterGlobals register_ = nullptr;
    entry::UnregisterGlobals unregister_ = nullptr;
    // How the library hands back each call's status, error and count.
    enum class Style { PerThreadFunctions, Registration, ExportedVariables };
    Style style_ = Style::PerThreadFunctions;
    const volatile int* ibstaVariable_ = nullptr;
    const volatile int* iberrVariable_ = nullptr;
    const volatile long* ibcntlVariable_ = nullptr;
    // True only in PerThreadFunctions style when ThreadIbcntl is absent and ThreadIbcnt is used.
    bool sizeCounts_ = false;
};

// One library: loaded and complete, or the reason why not.
// A usual library that is simply not installed is not worth a line of its own.
std::shared_ptr<LibraryBackend> tryLibrary(const std::string& name, bool named,
                                           std::vector<std::string>& messages) {
    std::string error;
    std::unique_ptr<SharedLibrary> library = SharedLibrary::load(name, error);
    if (!library) {
        // Only an explicitly named library reports a load failure; a usual name that is not
        // present stays silent.
        if (named) {
            messages.push_back(error);
        }
        return nullptr;
    }
    auto backend = std::make_shared<LibraryBackend>(std::move(library));
    std::string missing;
    // A library that loads but cannot be resolved is always reported, named or not.
    if (!backend->resolve(missing)) {
        messages.push_back(name + " is not a usable GPIB driver library: it lacks " + missing);
        return nullptr;
    }
    return backend;
}

} // namespace

// Tried in this order; the first usable one wins.
std::vector<std::string> usualDriverLibraries() {
#ifdef _WIN32
    return {"ni4882.dll", "gpib-32.dll"};
#else
    return {"libgpib.so.0", "libni4882.so", "libgpibapi.so"};
#endif
}

LoadedDriver loadDriverLibrary(const std::string& path) {
    LoadedDriver loaded;
    // An empty path means searching the usual names; otherwise only that one file is tried.
    const std::vector<std::string> candidates =
        path.empty() ? usualDriverLibraries() : std::vector<std::string>{path};
    for (const std::string& candidate : candidates) {
        if (auto backend = tryLibrary(candidate, !path.empty(), loaded.messages)) {
            const std::string where = backend->path();
            // For example, when path() is empty: "libgpib.so.0, results through
            // RegisterGpibGlobalsForThread".
            loaded.description = (where.empty() ? candidate : where) + ", results through " +
                                 backend->resultSource();
            loaded.backend = std::move(backend);
            return loaded;
        }
    }
    // No candidate was usable: backend stays empty and messages gives the reasons.
    return loaded;
}

} // namespace gpib
