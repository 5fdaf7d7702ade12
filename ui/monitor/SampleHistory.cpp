#include "ui/monitor/SampleHistory.h"

#include <algorithm>
#include <limits>

std::size_t SampleHistory::pointsOf(const Bucket& bucket) {
    return bucket.count == 0 ? 0 : (bucket.count == 1 ? 1 : 2);
}

bool SampleHistory::add(double time, std::optional<double> value) {
    Bucket bucket;
    bucket.firstTime = bucket.lastTime = bucket.minTime = bucket.maxTime = time;
    if (value) {
        bucket.min = bucket.max = bucket.sum = *value;
        bucket.count = 1;
    } else if (!buckets_.empty() && buckets_.back().isGap()) {
        buckets_.back().lastTime = time; // one gap is enough
        return false;
    }
    buckets_.push_back(bucket);
    points_ += pointsOf(bucket);
    if (points_ <= bound_) {
        return false;
    }
    while (points_ > bound_ * 3 / 4) {
        const std::size_t before = points_;
        mergeOlderHalf();
        if (points_ == before) {
            break; // nothing left to merge (gaps only)
        }
    }
    return true;
}

void SampleHistory::mergeOlderHalf() {
    // Groups of up to four neighbours become one bucket of at most two points.
    constexpr std::size_t kGroup = 4;
    const std::size_t half = buckets_.size() / 2;
    std::vector<Bucket> merged;
    merged.reserve(buckets_.size());
    std::size_t i = 0;
    while (i < half) {
        Bucket current = buckets_[i++];
        for (std::size_t joined = 1;
             !current.isGap() && joined < kGroup && i < half && !buckets_[i].isGap();
             ++joined, ++i) {
            const Bucket& next = buckets_[i];
            current.lastTime = next.lastTime;
            current.sum += next.sum;
            current.count += next.count;
            if (next.min < current.min) {
                current.min = next.min;
                current.minTime = next.minTime;
            }
            if (next.max > current.max) {
                current.max = next.max;
                current.maxTime = next.maxTime;
            }
            current.minFirst = current.minTime <= current.maxTime;
        }
        merged.push_back(current);
    }
    merged.insert(merged.end(), buckets_.begin() + static_cast<std::ptrdiff_t>(half),
                  buckets_.end());
    buckets_.swap(merged);
    points_ = 0;
    for (const Bucket& bucket : buckets_) {
        points_ += pointsOf(bucket);
    }
}

void SampleHistory::clear() {
    buckets_.clear();
    points_ = 0;
}

std::vector<std::vector<SampleHistory::Point>> SampleHistory::runs() const {
    std::vector<std::vector<Point>> result;
    std::vector<Point> run;
    for (const Bucket& bucket : buckets_) {
        if (bucket.isGap()) {
            if (!run.empty()) {
                result.push_back(std::move(run));
                run.clear();
            }
            continue;
        }
        if (bucket.count == 1) {
            run.push_back({bucket.firstTime, bucket.min});
        } else if (bucket.minFirst) {
            run.push_back({bucket.minTime, bucket.min});
            run.push_back({bucket.maxTime, bucket.max});
        } else {
            run.push_back({bucket.maxTime, bucket.max});
            run.push_back({bucket.minTime, bucket.min});
        }
    }
    if (!run.empty()) {
        result.push_back(std::move(run));
    }
    return result;
}

std::vector<std::vector<SampleHistory::Point>> SampleHistory::runsSince(double from,
                                                                        std::size_t most) const {
    std::vector<std::vector<Point>> result;
    std::size_t total = 0;
    for (std::vector<Point>& run : runs()) {
        run.erase(run.begin(), std::find_if(run.begin(), run.end(),
                                            [from](const Point& p) { return p.time >= from; }));
        if (!run.empty()) {
            total += run.size();
            result.push_back(std::move(run));
        }
    }
    if (total <= most || most < 2) {
        return result;
    }
    const std::size_t group = (2 * total + most - 1) / most; // each group leaves two points
    for (std::vector<Point>& run : result) {
        std::vector<Point> thinned;
        for (std::size_t start = 0; start < run.size(); start += group) {
            const auto first = run.begin() + static_cast<std::ptrdiff_t>(start);
            const auto last =
                run.begin() + static_cast<std::ptrdiff_t>(std::min(run.size(), start + group));
            const auto [low, high] = std::minmax_element(
                first, last, [](const Point& a, const Point& b) { return a.value < b.value; });
            if (low == high) {
                thinned.push_back(*low);
            } else if (low->time <= high->time) {
                thinned.push_back(*low);
                thinned.push_back(*high);
            } else {
                thinned.push_back(*high);
                thinned.push_back(*low);
            }
        }
        run.swap(thinned);
    }
    return result;
}

std::optional<SampleHistory::Stats> SampleHistory::statsSince(double from) const {
    Stats stats{std::numeric_limits<double>::max(), std::numeric_limits<double>::lowest(), 0};
    double sum = 0;
    std::size_t count = 0;
    // Newest first: stop at the first bucket that lies wholly before the span. A merged
    // bucket that straddles the span's start counts whole.
    for (auto bucket = buckets_.rbegin(); bucket != buckets_.rend(); ++bucket) {
        if (bucket->lastTime < from) {
            break;
        }
        if (bucket->isGap()) {
            continue;
        }
        stats.min = std::min(stats.min, bucket->min);
        stats.max = std::max(stats.max, bucket->max);
        sum += bucket->sum;
        count += bucket->count;
    }
    if (count == 0) {
        return std::nullopt;
    }
    stats.mean = sum / static_cast<double>(count);
    return stats;
}
