#pragma once

#include <cstddef>
#include <optional>
#include <vector>

// One quantity's readings over time for the chart, in bounded memory: while the points stay
// under the bound every reading is its own point; past it the older half is merged in groups
// of four neighbours, each merge keeping the lowest and the highest reading (so a spike stays
// visible) and the sum and count (so the mean stays exact); the older a stretch, the coarser
// it is drawn. A missing reading is a gap: it counts toward the bound like a point, and a
// merge that swallows one keeps the break in the line after its points, so gaps can neither
// outgrow the bound nor vanish.
class SampleHistory {
public:
    struct Bucket {
        double firstTime = 0;
        double lastTime = 0;
        double min = 0;
        double max = 0;
        double sum = 0;
        std::size_t count = 0; // readings; 0: only a gap
        bool broken = false;   // the line breaks after this bucket (a gap lies in it)
        bool minFirst = true;  // which extreme came first, for drawing in time order
        double minTime = 0;
        double maxTime = 0;
        bool isGap() const { return count == 0; }
    };
    struct Point {
        double time;
        double value;
    };
    struct Stats {
        double min;
        double max;
        double mean;
    };

    static constexpr std::size_t kDefaultPointBound = 10'000;
    // The most line runs (chart series) runsSince() gives, however many gaps there are.
    static constexpr std::size_t kMostRuns = 100;

    explicit SampleHistory(std::size_t pointBound = kDefaultPointBound) : bound_(pointBound) {}

    // `time` in seconds, never decreasing. True when older points were merged (the chart
    // then draws everything anew).
    bool add(double time, std::optional<double> value);
    void clear();

    // The points to draw, in time order, split into runs at the gaps.
    std::vector<std::vector<Point>> runs() const;
    // The same from `from` on, at most `most` points in at most kMostRuns runs: neighbours are
    // thinned to their lowest and highest point where there are more than a chart can show.
    // `breakTimes`, when given, gets for each run that a gap ends the time of that gap (so it
    // holds one fewer than the runs when the newest run is still open).
    std::vector<std::vector<Point>> runsSince(double from, std::size_t most,
                                              std::vector<double>* breakTimes = nullptr) const;
    // Points and gaps held, which the bound limits.
    std::size_t pointCount() const { return points_; }
    const std::vector<Bucket>& buckets() const { return buckets_; }
    // Over the readings taken at or after `from`; nothing when there are none. A merged
    // bucket that straddles `from` adds its lowest or highest reading only where that reading
    // lies in the span.
    std::optional<Stats> statsSince(double from) const;

private:
    static std::size_t pointsOf(const Bucket& bucket);
    static void absorb(Bucket& into, const Bucket& next);
    // Neighbours in groups of `group` buckets, each group one bucket.
    static std::vector<Bucket> grouped(const std::vector<Bucket>& buckets, std::size_t group);
    static std::vector<std::vector<Point>> runsOf(const std::vector<Bucket>& buckets,
                                                  std::vector<double>* breakTimes = nullptr);
    void mergeOlderHalf();

    std::size_t bound_;
    std::vector<Bucket> buckets_;
    std::size_t points_ = 0;
};
