/*
 * Holds one quantity's readings as a time-ordered vector of buckets, with a running count of the
 * points they draw, as given by pointsOf(). add() appends one bucket per reading or gap. Once the
 * count passes the bound, it collapses the older half with grouped() and absorb() until the count
 * is at most three quarters of the bound. runsOf() turns buckets into line runs split after broken
 * buckets. runsSince() first cuts to a time window and thins further to fit a point budget and
 * kMostRuns, and statsSince() walks newest first over the same buckets for min, max and mean.
 */
#include "ui/monitor/SampleHistory.h"

#include <algorithm>
#include <limits>

// One point for a single reading, two (its min and max) for several, none for a pure gap, plus one
// for a break; e.g. a merged bucket of 5 readings with a gap counts 3.
std::size_t SampleHistory::pointsOf(const Bucket& bucket) {
    const std::size_t readings = bucket.count == 0 ? 0 : (bucket.count == 1 ? 1 : 2);
    return readings + (bucket.broken ? 1 : 0);
}

// Merges the later neighbour `next` into `into`: the result spans from into.firstTime to
// next.lastTime and is broken if either was.
void SampleHistory::absorb(Bucket& into, const Bucket& next) {
    into.broken = into.broken || next.broken;
    into.lastTime = next.lastTime;
    // A pure gap contributes only its time and its break; its zero min, max and sum must not be
    // mixed into real readings.
    if (next.isGap()) {
        return;
    }
    // A gap's zero min and max are placeholders, so the readings are taken wholesale from `next`,
    // keeping the earlier start and any break.
    if (into.isGap()) {
        const bool broken = into.broken;
        const double firstTime = into.firstTime;
        into = next;
        into.firstTime = firstTime;
        into.broken = broken || next.broken;
        return;
    }
    into.sum += next.sum;
    into.count += next.count;
    if (next.min < into.min) {
        into.min = next.min;
        into.minTime = next.minTime;
    }
    if (next.max > into.max) {
        into.max = next.max;
        into.maxTime = next.maxTime;
    }
    // Recomputed because either extreme may have moved, so runsOf() draws them in the order they
    // were taken; equal times count as min first.
    into.minFirst = into.minTime <= into.maxTime;
}

std::vector<SampleHistory::Bucket> SampleHistory::grouped(const std::vector<Bucket>& buckets,
                                                          std::size_t group) {
    std::vector<Bucket> result;
    result.reserve(buckets.size() / std::max<std::size_t>(group, 1) + 1);
    // Each group starts from its first bucket and absorbs the rest in time order; the last group
    // may be shorter, e.g. 10 buckets in groups of 4 give 3 buckets covering 4, 4 and 2.
    for (std::size_t i = 0; i < buckets.size(); i += group) {
        Bucket current = buckets[i];
        for (std::size_t j = i + 1; j < std::min(buckets.size(), i + group); ++j) {
            absorb(current, buckets[j]);
        }
        result.push_back(current);
    }
    return result;
}

bool SampleHistory::add(double time, std::optional<double> value) {
    Bucket bucket;
    bucket.firstTime = bucket.lastTime = bucket.minTime = bucket.maxTime = time;
    if (value) {
        bucket.min = bucket.max = bucket.sum = *value;
        bucket.count = 1;
    } else if (!buckets_.empty() && buckets_.back().broken) {
        buckets_.back().lastTime = time; // the line is broken there already
        return false;
    } else {
        bucket.broken = true;
    }
    buckets_.push_back(bucket);
    points_ += pointsOf(bucket);
    // Merging starts only past the bound and goes down to three quarters of it, so about a quarter
    // of the bound must be added before the next merge and its full redraw; with the default
    // 10000, merging starts at 10001 and stops at or below 7500.
    if (points_ <= bound_) {
        return false;
    }
    while (points_ > bound_ * 3 / 4) {
        const std::size_t before = points_;
        mergeOlderHalf();
        // Stops when a merge no longer lowers the count, e.g. when too few buckets are left for
        // the older half to shrink.
        if (points_ == before) {
            break; // nothing left to merge
        }
    }
    return true;
}

void SampleHistory::mergeOlderHalf() {
    // Groups of up to four neighbours become one bucket of at most two points and a break.
    constexpr std::size_t kGroup = 4;
    // With an odd size the middle bucket stays in the newer half, which keeps full resolution;
    // repeated merges therefore coarsen the oldest stretch most.
    const auto half = static_cast<std::ptrdiff_t>(buckets_.size() / 2);
    std::vector<Bucket> merged =
        grouped(std::vector<Bucket>(buckets_.begin(), buckets_.begin() + half), kGroup);
    merged.insert(merged.end(), buckets_.begin() + half, buckets_.end());
    buckets_.swap(merged);
    // Recounted from scratch because a merge can turn many readings into two points while keeping
    // each break.
    points_ = 0;
    for (const Bucket& bucket : buckets_) {
        points_ += pointsOf(bucket);
    }
}

void SampleHistory::clear() {
    buckets_.clear();
    points_ = 0;
}

// Example: buckets A (one reading), B (three readings, broken), C (gap), D (one reading) give runs
// [A, then B's two extremes] and [D], with one break time at B's end; C finds the run empty and
// adds neither a run nor a break time.
std::vector<std::vector<SampleHistory::Point>>
SampleHistory::runsOf(const std::vector<Bucket>& buckets, std::vector<double>* breakTimes) {
    std::vector<std::vector<Point>> result;
    std::vector<Point> run;
    for (const Bucket& bucket : buckets) {
        if (bucket.count == 1) {
            run.push_back({bucket.firstTime, bucket.min});
        } else if (bucket.count > 1 && bucket.minFirst) {
            run.push_back({bucket.minTime, bucket.min});
            run.push_back({bucket.maxTime, bucket.max});
        } else if (bucket.count > 1) {
            run.push_back({bucket.maxTime, bucket.max});
            run.push_back({bucket.minTime, bucket.min});
        }
        // A break with no points before it, such as at the very start or right after another
        // break, opens no empty run and records no break time.
        if (bucket.broken && !run.empty()) {
            result.push_back(std::move(run));
            run.clear();
            if (breakTimes) {
                // A merged bucket's gap lies somewhere in it: it is placed after its readings.
                breakTimes->push_back(bucket.isGap() ? bucket.firstTime : bucket.lastTime);
            }
        }
    }
    if (!run.empty()) {
        result.push_back(std::move(run));
    }
    return result;
}

std::vector<std::vector<SampleHistory::Point>> SampleHistory::runs() const {
    return runsOf(buckets_);
}

std::vector<std::vector<SampleHistory::Point>>
SampleHistory::runsSince(double from, std::size_t most, std::vector<double>* breakTimes) const {
    // The first bucket whose end reaches `from` is kept even if it starts earlier; its points
    // before `from` are trimmed at the end.
    const auto first = std::find_if(buckets_.begin(), buckets_.end(),
                                    [from](const Bucket& b) { return b.lastTime >= from; });
    std::vector<Bucket> shown(first, buckets_.end());
    std::size_t points = 0;
    std::size_t breaks = 0;
    for (const Bucket& bucket : shown) {
        // Readings and breaks are counted apart: the point budget `most` is checked against drawn
        // readings only, while breaks are limited through kMostRuns.
        points += pointsOf(bucket) - (bucket.broken ? 1 : 0);
        breaks += bucket.broken ? 1 : 0;
    }
    // Each group leaves at most two points and one break.
    std::size_t groups = shown.size();
    // Each group draws at most two points, so at most most/2 groups fit, e.g. 900 points with most
    // 300 allow 150 groups.
    if (points > most && most >= 2) {
        groups = std::min(groups, most / 2);
    }
    // Fewer than kMostRuns groups means at most kMostRuns - 1 breaks, and so at most kMostRuns
    // runs.
    if (breaks >= kMostRuns) {
        groups = std::min(groups, kMostRuns - 1);
    }
    // Example: 1000 shown buckets and 150 groups leave 999 older buckets in groups of ceil(999 /
    // 149) = 7, which is 143 buckets plus the newest.
    if (groups < shown.size() && groups >= 2) {
        // The newest bucket stays whole: the line ends on the newest reading, at its time.
        const Bucket newest = shown.back();
        shown.pop_back();
        const std::size_t older = groups - 1;
        shown = grouped(shown, (shown.size() + older - 1) / older);
        shown.push_back(newest);
    } else if (groups < shown.size()) {
        shown = grouped(shown, shown.size());
    }
    if (breakTimes) {
        breakTimes->clear();
    }
    std::vector<std::vector<Point>> result = runsOf(shown, breakTimes);
    // A bucket that straddles `from` may hold a point before it.
    if (!result.empty()) {
        std::vector<Point>& run = result.front();
        run.erase(run.begin(), std::find_if(run.begin(), run.end(),
                                            [from](const Point& p) { return p.time >= from; }));
        if (run.empty()) {
            result.erase(result.begin());
            if (breakTimes && !breakTimes->empty()) {
                breakTimes->erase(breakTimes->begin());
            }
        }
    }
    return result;
}

std::optional<SampleHistory::Stats> SampleHistory::statsSince(double from) const {
    // Buckets partly before `from` add an extreme to `stats` only when its time lies in the span;
    // `whole` takes their extremes regardless, as the fallback.
    Stats stats{std::numeric_limits<double>::max(), std::numeric_limits<double>::lowest(), 0};
    Stats whole = stats; // with straddling buckets counted whole, if nothing better is known
    double sum = 0;
    std::size_t count = 0;
    // Newest first: stop at the first bucket that lies wholly before the span.
    for (auto bucket = buckets_.rbegin(); bucket != buckets_.rend(); ++bucket) {
        // The buckets are in time order, so every older bucket ends before `from` as well.
        if (bucket->lastTime < from) {
            break;
        }
        if (bucket->isGap()) {
            continue;
        }
        whole.min = std::min(whole.min, bucket->min);
        whole.max = std::max(whole.max, bucket->max);
        if (bucket->minTime >= from) {
            stats.min = std::min(stats.min, bucket->min);
        }
        if (bucket->maxTime >= from) {
            stats.max = std::max(stats.max, bucket->max);
        }
        sum += bucket->sum; // a straddling bucket's mean counts whole
        count += bucket->count;
    }
    if (count == 0) {
        return std::nullopt;
    }
    // Either extreme left unset, because no bucket had it inside the span, leaves min above max,
    // and both then come from `whole`; e.g. one merged bucket from 90 to 110 with its extremes at
    // 92 and 95, asked from 100.
    if (stats.min > stats.max) {
        stats.min = whole.min;
        stats.max = whole.max;
    }
    stats.mean = sum / static_cast<double>(count);
    return stats;
}
