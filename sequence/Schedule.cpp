/*
 * Computes a run's settings one at a time from a list of steps. The constructor lays out each
 * step's offset within a pass, and pointOf turns a pass, step and point into a time and rounded
 * values. A cursor (pass_, step_, point_) tracks what comes next. next() returns the cursor's
 * point and moves past it; a caller that applied a later point found by latestDue passes it to
 * continueAfter, so the cursor skips the points it stood for.
 */
#include "sequence/Schedule.h"

#include <algorithm>
#include <cmath>

namespace sequence {

Schedule::Schedule(std::vector<Step> steps, std::size_t passes, double voltageBefore,
                   double currentBefore)
    : steps_(std::move(steps)), passes_(passes), voltageBefore_(voltageBefore),
      currentBefore_(currentBefore) {
    // Dwells of 2 and 3 seconds give startOf_ {0, 2} and passLength_ 5, so step 1 of pass 1 starts
    // at 5 + 2 = 7.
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

// For a ramp with a 0.3 s dwell, 0.3 * 10 lands just below 3 in doubles, and the 1e-9 lifts it to
// 3 points. A dwell under 0.1 s still gets 1 point.
std::size_t Schedule::pointsOf(const Step& step) const {
    return step.ramp
               ? std::max<std::size_t>(1, static_cast<std::size_t>(std::floor(
                                              step.dwellSeconds * kMostRampPointsPerSecond + 1e-9)))
               : 1;
}

Setting Schedule::pointOf(std::size_t pass, std::size_t stepIndex, std::size_t point) const {
    const Step& step = steps_[stepIndex];
    const std::size_t points = pointsOf(step);
    Setting setting;
    setting.step = stepIndex;
    setting.pass = pass;
    setting.point = point;
    setting.firstOfStep = point == 0;
    setting.lastOfStep = point + 1 == points;
    setting.at = stepStart(pass, stepIndex) +
                 step.dwellSeconds * static_cast<double>(point) / static_cast<double>(points);
    if (setting.lastOfStep) {
        setting.voltage = step.voltage;
        setting.current = step.current;
        return setting;
    }
    // Only the first step of the first pass ramps from the values before the run. Step 0 of a
    // later pass ramps from the last step.
    const bool first = pass == 0 && stepIndex == 0;
    const Step& previous = steps_[stepIndex == 0 ? steps_.size() - 1 : stepIndex - 1];
    const double fromVoltage = first ? voltageBefore_ : previous.voltage;
    const double fromCurrent = first ? currentBefore_ : previous.current;
    // Point 0 already moves one part: from 0 V to 5 V in 3 points gives 1.667, 3.333, then exactly
    // 5.
    const double part = static_cast<double>(point + 1) / static_cast<double>(points);
    const auto resolved = [](double value) {
        return std::round(value * kSettingSteps) / kSettingSteps;
    };
    setting.voltage = resolved(fromVoltage + (step.voltage - fromVoltage) * part);
    setting.current = resolved(fromCurrent + (step.current - fromCurrent) * part);
    return setting;
}

std::optional<Setting> Schedule::next() {
    // With passes 0 this never runs out; an empty step list gives nothing at once.
    if (steps_.empty() || (passes_ != 0 && pass_ >= passes_)) {
        return std::nullopt;
    }
    const Setting setting = pointOf(pass_, step_, point_);
    continueAfter(setting);
    return setting;
}

Setting Schedule::latestDue(const Setting& setting, double now) const {
    const Step& step = steps_[setting.step];
    const std::size_t points = pointsOf(step);
    if (setting.lastOfStep || now <= setting.at) {
        return setting;
    }
    const double intoStep = now - stepStart(setting.pass, setting.step);
    // Example with a 1 s dwell and 10 points: a setting for point 2 checked 0.55 s into the step
    // gives due 5, so point 5 is sent. A due of 9 or more gives the last point, and the result
    // never falls below the setting's own point.
    const double due =
        std::floor(intoStep / step.dwellSeconds * static_cast<double>(points) + 1e-9);
    const std::size_t point =
        due >= static_cast<double>(points - 1)
            ? points - 1
            : std::max(setting.point, static_cast<std::size_t>(std::max(0.0, due)));
    return pointOf(setting.pass, setting.step, point);
}

void Schedule::continueAfter(const Setting& applied) {
    pass_ = applied.pass;
    step_ = applied.step;
    point_ = applied.point + 1;
    // Past a step's last point the cursor moves to the next step, and after the last step to step
    // 0 of the next pass.
    if (point_ == pointsOf(steps_[step_])) {
        point_ = 0;
        if (++step_ == steps_.size()) {
            step_ = 0;
            ++pass_;
        }
    }
}

} // namespace sequence
