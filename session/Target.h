#pragma once

#include <functional>

// Which instrument a request of the bus owner is for: the panel's (the instrument of the window
// the program opens at start, GlobalValues::Supply), the instrument of a window added beside it,
// or none (work on the bus itself, or work that brings its own instrument object).
namespace session {

class Target {
public:
    static const Target Panel;
    static const Target Bus;
    // An added window's instrument; numbers come from BusOwner::addInstrument().
    static constexpr Target instrument(int number) { return Target(number); }

    constexpr bool isBus() const { return number_ == 0; }
    constexpr bool isPanel() const { return number_ == 1; }
    constexpr int number() const { return number_; }
    constexpr bool operator==(const Target&) const = default;

private:
    constexpr explicit Target(int number) : number_(number) {}
    int number_; // 0: the bus, 1: the panel, 2 and on: added instruments
};

inline constexpr Target Target::Panel{1};
inline constexpr Target Target::Bus{0};

} // namespace session

template <> struct std::hash<session::Target> {
    std::size_t operator()(const session::Target& target) const noexcept {
        return std::hash<int>()(target.number());
    }
};
