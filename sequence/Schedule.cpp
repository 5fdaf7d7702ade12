#include "sequence/Schedule.h"

#include <algorithm>
#include <cmath>

namespace sequence {

Schedule::Schedule(std::vector<Step> steps, std::size_t passes, double voltageBefore,
                   double currentBefore)
    : steps_(std::move(steps)), passes_(passes), voltageBefore_(voltageBefore),
      currentBefore_(currentBefore) {
    for (const Step& step : steps_) {
        startOf_.push_back(passLength_);
        passLength_ += step.dwellSeconds;
    }
}

double Schedule::stepStart(std::size_t pass, std::size_t step) const {
    return static_cast<double>(pass) * passLength_ + startOf_[step];
}

std::optional<double> Schedule::length() const {
    if (passes_ == 0) {
        return std::nullopt;
    }
    return static_cast<double>(passes_) * passLength_;
}

std::optional<Setting> Schedule::next() {
    if (steps_.empty() || (passes_ != 0 && pass_ >= passes_)) {
        return std::nullopt;
    }
    const Step& step = steps_[step_];
    const std::size_t points =
        step.ramp
            ? std::max<std::size_t>(1, static_cast<std::size_t>(std::floor(
                                           step.dwellSeconds * kMostRampPointsPerSecond + 1e-9)))
            : 1;
    Setting setting;
    setting.step = step_;
    setting.pass = pass_;
    setting.firstOfStep = point_ == 0;
    setting.lastOfStep = point_ + 1 == points;
    setting.at = stepStart(pass_, step_) +
                 step.dwellSeconds * static_cast<double>(point_) / static_cast<double>(points);
    if (setting.lastOfStep) {
        setting.voltage = step.voltage;
        setting.current = step.current;
    } else {
        const bool first = pass_ == 0 && step_ == 0;
        const Step& previous = steps_[step_ == 0 ? steps_.size() - 1 : step_ - 1];
        const double fromVoltage = first ? voltageBefore_ : previous.voltage;
        const double fromCurrent = first ? currentBefore_ : previous.current;
        const double part = static_cast<double>(point_ + 1) / static_cast<double>(points);
        setting.voltage = fromVoltage + (step.voltage - fromVoltage) * part;
        setting.current = fromCurrent + (step.current - fromCurrent) * part;
    }
    if (++point_ == points) {
        point_ = 0;
        if (++step_ == steps_.size()) {
            step_ = 0;
            ++pass_;
        }
    }
    return setting;
}

} // namespace sequence
