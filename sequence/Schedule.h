#pragma once

#include "sequence/Step.h"

#include <cstddef>
#include <optional>
#include <vector>

namespace sequence {

// One setting to apply: the output values and when, in seconds from the run's start on the
// run's own clock (which stops while the run is paused).
struct Setting {
    double at = 0;
    double voltage = 0;
    double current = 0;
    std::size_t step = 0;  // from 0
    std::size_t pass = 0;  // from 0
    std::size_t point = 0; // within the step, from 0
    bool firstOfStep = false;
    bool lastOfStep = false; // the step's own values: the fault register is read after it
};

// The settings of a run in order, made as they are asked for (a continuous run never ends).
// Step k of pass p starts at p times the whole sequence's dwell plus the earlier steps'
// dwells: lateness never adds up. A ramp moves from the previous step's values to its own in
// equal parts, at most 10 a second, the last part exactly its own values; the parts between
// are rounded to the instrument's setting resolution.
class Schedule {
public:
    static constexpr double kMostRampPointsPerSecond = 10;
    // The instrument takes settings to 1 mV and 1 mA (3 decimals); a longer number text
    // could overrun its number field.
    static constexpr double kSettingSteps = 1000; // a volt or an ampere

    // `passes` 0: continuously. `before`: the values before the run, where a first step ramps
    // from.
    Schedule(std::vector<Step> steps, std::size_t passes, double voltageBefore,
             double currentBefore);

    std::optional<Setting> next();
    // Of `setting` and the later points of its step, the last one due at `now` (never past
    // the step's own values): overdue ramp points collapse into one. Reads only what never
    // changes, so it may run on any thread.
    Setting latestDue(const Setting& setting, double now) const;
    // Goes on after `applied`, a point at or after the one next() gave last.
    void continueAfter(const Setting& applied);
    // When the step starts, in seconds from the run's start.
    double stepStart(std::size_t pass, std::size_t step) const;
    // The whole run's length; nothing for a continuous one.
    std::optional<double> length() const;
    std::size_t stepCount() const { return steps_.size(); }
    std::size_t passes() const { return passes_; }

private:
    std::size_t pointsOf(const Step& step) const;
    Setting pointOf(std::size_t pass, std::size_t step, std::size_t point) const;

    std::vector<Step> steps_;
    std::vector<double> startOf_; // each step's start within a pass
    double passLength_ = 0;
    std::size_t passes_;
    double voltageBefore_;
    double currentBefore_;
    std::size_t pass_ = 0;
    std::size_t step_ = 0;
    std::size_t point_ = 0;
};

} // namespace sequence
