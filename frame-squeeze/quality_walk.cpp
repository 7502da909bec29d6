#include "frame-squeeze/quality_walk.h"

#include <algorithm>
#include <climits>
#include <exception>
#include <optional>
#include <system_error>

namespace framesqueeze {
namespace {

// A running encode whose output, extrapolated over the whole frame, passes
// this share of the limit makes the next quality worth starting.
constexpr double speculateAbove = 0.85;
// ...once it has seen at least this many rows in 32 of the frame.
constexpr uint64_t judgeAfter = 1;

// Counted bands in this many of the plane are enough to tell whether a
// quality is likely to fit.
constexpr uint32_t predictAfter = 16;
// An encode whose output points past the limit within the first eighth
// of the frame is stopped, and its quality counted instead.
constexpr uint64_t abandonBefore = 8;
// A quality that looks like it fits is still counted (as one that might
// not, while it is encoded) as long as its count, extrapolated over the
// plane, is above this share of the limit.
constexpr double uncertainAbove = 0.9;
// ...and encoded meanwhile when it is below this share once this many
// bands in the plane's are counted.
constexpr double encodeBelow = 0.95;
constexpr uint32_t encodeAfter = 8;
// A quality far enough above the limit is proven too large by the cheaper
// lower bound instead of the exact count, when the bound (at its share of
// the count in the bands counted first) passes the limit within this share
// of the bands left, and that costs less: a block's bound, exact count and
// transform cost about 1 : 2.5 : 5 (instructions).
constexpr double boundWithin = 1.0;
constexpr double boundCost = 1, exactCost = 2.5, transformCost = 5;

constexpr uint32_t bit(int quality) { return uint32_t{1} << quality; }
constexpr uint32_t allQualities = bit(qualityCount) - 1;

int lowest(uint32_t mask) { return mask ? __builtin_ctz(mask) : qualityCount; }

}  // namespace

struct QualityWalk::Counting {
  std::mutex mutex;
  std::condition_variable changed;
  std::optional<SizeCount> counts[qualityCount];
  uint64_t bits[qualityCount] = {};
  uint32_t cursor[qualityCount] = {};   // the next band to count
  uint32_t counted[qualityCount] = {};  // bands counted
  // bits is a lower bound of the scan's bits, made of exact counts and (for
  // qualities being bounded) bounds; estimate is the same with the bounds
  // scaled up to the count they stand for, for the projections.
  double estimate[qualityCount] = {};
  // Counts and bounds of the bands counted first, for the bound's share.
  uint64_t sampleBits[qualityCount] = {}, sampleBound[qualityCount] = {};
  double boundShare[qualityCount] = {};
  uint64_t boundBits[qualityCount] = {};  // bits of the bands bounded
  uint32_t bounded[qualityCount] = {};    // bands bounded
  uint32_t bounding = 0;                  // qualities counted by the bound
  uint32_t judged = 0;                    // qualities whose way of counting is settled
  uint64_t limitBits = 0;
  uint32_t bands = 0;
  uint32_t counting = 0;  // qualities being counted
  uint32_t started = 0;   // qualities that have ever been counted
  uint32_t prepared = 0;  // the next band to transform ahead of an encode
  uint32_t fits = 0;      // qualities whose file is held by an encoder
  uint32_t encoding = 0;  // qualities being encoded
  int busy = 0;           // threads counting, transforming or encoding
  int idleHolders = 0;    // threads holding a file that fits
  int workers = 0;        // threads in the walk

  void count(int index) {
    if (!counts[index] || (started & bit(index))) return;
    started |= bit(index);
    counting |= bit(index);
  }
  bool predicted(int index) const { return counted[index] * predictAfter >= bands; }
  // The count extrapolated over the plane, as a share of the limit.
  double projected(int index) const {
    return estimate[index] * bands / (double(counted[index]) * double(limitBits));
  }
  // Whether the bound proves this quality too large sooner (in
  // instructions) than the count; `transformed` bands need no transform.
  void judge(int index, uint32_t transformed) {
    judged |= bit(index);
    if (!sampleBits[index] || bits[index] >= limitBits) return;
    const double share = double(sampleBound[index]) / double(sampleBits[index]);
    const double perBand = double(bits[index]) / counted[index];
    const double missing = double(limitBits - bits[index]);
    const double exactBands = missing / perBand, boundBands = exactBands / share;
    const double left = bands - cursor[index];
    if (boundBands > boundWithin * left) return;
    // Bands a later quality's count or encode goes through are transformed
    // anyway; only the last quality's count can take the transform further.
    const bool last = index + 1 == qualityCount;
    auto cost = [&](double n, double perBlock) {
      return n * perBlock +
             (last ? std::max(0.0, cursor[index] + n - transformed) * transformCost : 0.0);
    };
    if (cost(boundBands, boundCost) >= cost(exactBands, exactCost)) return;
    boundShare[index] = share;
    bounding |= bit(index);
  }
  // A quality whose bound, at its rate so far, would not pass the limit
  // before the plane ends is counted exactly from here on.
  void rejudge(int index) {
    if (bounded[index] * predictAfter < bands || bits[index] >= limitBits) return;
    const double perBand = double(boundBits[index]) / bounded[index];
    if (double(limitBits - bits[index]) > perBand * (bands - cursor[index]))
      bounding &= ~bit(index);
  }
  bool likelyTooLarge(int index) const { return predicted(index) && projected(index) > 1; }
};

QualityWalk::QualityWalk(const FrameView& frame, DctPlane* plane,
                         std::span<JpegEncoder* const> encoders, JpegEncoder::RowGate rowsReady,
                         bool likelyTooLarge)
    : frame_(frame),
      plane_(plane),
      encoders_(encoders.begin(), encoders.end()),
      rowsReady_(std::move(rowsReady)),
      held_(encoders.size(), -1),
      allowed_(likelyTooLarge ? 2 : 1) {
  if (!plane_) return;
  counting_ = std::make_unique<Counting>();
  Counting& c = *counting_;
  c.bands = plane_->bands();
  c.limitBits = uint64_t{encoders_.empty() ? 0 : encoders_[0]->maxBytes()} * 8;
  for (int index = 0; index < qualityCount && !encoders_.empty(); ++index) {
    QualityTables tables;
    // Without the tables a quality is only ever encoded.
    if (!encoders_[0]->tables(plane_->width(), plane_->height(),
                              encoderQuality(qualityLadder[index]), tables))
      continue;
    c.counts[index].emplace(tables);
  }
  // Counting starts with the first quality; each that looks too large
  // brings in the next.
  if (likelyTooLarge) c.count(0);
}

QualityWalk::~QualityWalk() {
  abandon();
  for (auto& thread : threads_)
    if (thread.joinable()) thread.join();
}

void QualityWalk::start() {
  threads_.resize(encoders_.size());
  for (size_t slot = 0; slot < encoders_.size(); ++slot) {
    try {
      threads_[slot] = std::thread([this, slot] {
        try {
          work(slot);
        } catch (const std::exception&) {
          // Nothing may escape a thread; the walk then finds nothing.
          abandon();
        }
      });
    } catch (const std::system_error&) {
      // finish() does this share on its own thread.
    }
  }
}

void QualityWalk::abandon() {
  abandoned_.store(true);
  allow(INT_MAX);
  if (counting_) {
    std::lock_guard lock(counting_->mutex);
    counting_->changed.notify_all();
  }
}

JpegEncoder* QualityWalk::finish() {
  for (size_t slot = 0; slot < threads_.size(); ++slot) {
    if (threads_[slot].joinable())
      threads_[slot].join();
    else
      work(slot);
  }
  int found = firstFit_.load();
  if (abandoned_.load() || found >= qualityCount) return nullptr;
  // From a plane, the walk also ends on abandonment with a file held.
  if (plane_ && (failed_.load() & (bit(found) - 1)) != bit(found) - 1) return nullptr;
  for (size_t slot = 0; slot < encoders_.size(); ++slot)
    if (held_[slot] == found) return encoders_[slot];
  return nullptr;
}

void QualityWalk::allow(int limit) {
  int current = allowed_.load();
  while (current < limit && !allowed_.compare_exchange_weak(current, limit)) {
  }
  allowed_.notify_all();
}

int QualityWalk::claim() {
  for (;;) {
    int index = next_.load();
    if (index >= qualityCount || index >= firstFit_.load() || abandoned_.load()) return -1;
    int allowed = allowed_.load();
    if (index < allowed) {
      if (next_.compare_exchange_weak(index, index + 1)) return index;
      continue;
    }
    // Every quality that has been started ends by raising the allowance
    // (or by fitting, which raises it to the top), so this wait ends.
    allowed_.wait(allowed);
  }
}

void QualityWalk::work(size_t slot) {
  if (plane_)
    workFromPlane(slot);
  else
    workFromPixels(slot);
}

void QualityWalk::workFromPlane(size_t slot) {
  Counting& c = *counting_;
  JpegEncoder& encoder = *encoders_[slot];
  const uint64_t height = frame_.height;
  std::unique_lock lock(c.mutex);
  ++c.workers;
  bool holding = false;
  auto leave = [&] {
    --c.workers;
    if (holding) --c.idleHolders;
    c.changed.notify_all();
  };
  for (;;) {
    if (abandoned_.load()) return leave();
    const uint32_t failed = failed_.load();
    const uint32_t unknown = allQualities & ~failed & ~c.fits;
    const int firstFit = lowest(c.fits);
    // Every quality before the first that fits has failed: the answer.
    if (firstFit < qualityCount && (failed & (bit(firstFit) - 1)) == bit(firstFit) - 1)
      return leave();
    if (!unknown) return leave();  // nothing fits

    // The next quality to encode: the first open one that is not being
    // encoded and not being counted, or counted but likely to fit.
    // Qualities being counted that are likely too large do not hold it back
    // (it is likely the answer); others do.
    int candidate = -1;
    for (int index = 0; index < firstFit; ++index) {
      if (!(unknown & bit(index))) continue;
      if (c.encoding & bit(index)) break;
      if (c.counting & bit(index)) {
        if (c.likelyTooLarge(index)) continue;
        // One that looks like it fits with some room is encoded while it
        // is still counted: whichever ends first decides.
        if (c.counted[index] * encodeAfter >= c.bands && c.projected(index) < encodeBelow)
          candidate = index;
        break;
      }
      candidate = index;
      break;
    }
    // The band to count next: the first one some quality has not counted,
    // for every quality at that band.
    uint32_t band = c.bands, qualities = 0;
    for (int index = 0; index < qualityCount; ++index) {
      if (!(c.counting & unknown & bit(index)) || c.cursor[index] > band) continue;
      if (c.cursor[index] < band) qualities = 0, band = c.cursor[index];
      qualities |= bit(index);
    }
    const bool countWork = band < c.bands;
    // A thread holding a file that fits leaves new encodes to the others,
    // which would otherwise lose it.
    const bool othersCanEncode = c.workers - c.idleHolders - (holding ? 0 : 1) > 0;
    const bool mayEncode =
        candidate >= 0 && !(holding && othersCanEncode) && (c.encoding == 0 || !countWork);

    if (mayEncode) {
      const int index = candidate;
      if (holding) {
        // This encode replaces the file held.
        c.fits &= ~bit(held_[slot]);
        firstFit_.store(lowest(c.fits));
        held_[slot] = -1;
        holding = false;
        --c.idleHolders;
      }
      c.encoding |= bit(index);
      ++c.busy;
      const bool uncounted = !c.started;
      lock.unlock();
      bool suspicious = false, signalled = false;
      JpegEncoder::KeepGoing keepGoing = [&, index](uint32_t rows, size_t bytes) {
        if (abandoned_.load(std::memory_order_relaxed) ||
            (failed_.load(std::memory_order_relaxed) & bit(index)) ||
            index > firstFit_.load(std::memory_order_relaxed))
          return false;
        // Output that points past the limit. Early in the frame, counting
        // this quality is cheaper than encoding on to the limit; later the
        // encode is likely to end soon and goes on, while the other threads
        // count the next quality.
        if (uncounted && !signalled && rows * 32 >= height * judgeAfter &&
            double(bytes) * double(height) > speculateAbove * double(encoder.maxBytes()) * rows) {
          if (rows * abandonBefore < height) {
            suspicious = true;
            return false;
          }
          signalled = true;
          std::lock_guard hold(c.mutex);
          if (!c.started && index + 1 < qualityCount) c.count(index + 1);
          c.changed.notify_all();
        }
        return true;
      };
      const auto outcome = encoder.encode(*plane_, encoderQuality(qualityLadder[index]), keepGoing);
      lock.lock();
      --c.busy;
      c.encoding &= ~bit(index);
      if (outcome == EncodeOutcome::fits) {
        c.fits |= bit(index);
        c.counting &= ~bit(index);
        held_[slot] = index;
        holding = true;
        ++c.idleHolders;
        int current = firstFit_.load();
        while (index < current && !firstFit_.compare_exchange_weak(current, index)) {
        }
      } else if (outcome == EncodeOutcome::tooLarge) {
        failed_.fetch_or(bit(index));
        c.counting &= ~bit(index);
      } else if (suspicious && !c.started) {
        c.count(index);
      }
      c.changed.notify_all();
      continue;
    }

    if (countWork) {
      for (int index = 0; index < qualityCount; ++index)
        if (qualities & bit(index)) ++c.cursor[index];
      ++c.busy;
      lock.unlock();
      // Qualities being bounded take the bound; those not yet judged take
      // both, for the bound's share of the count.
      const uint32_t bounding = c.bounding & qualities;
      const uint32_t sampling = qualities & ~c.bounding & ~c.judged;
      uint64_t bits[qualityCount] = {}, bounds[qualityCount] = {};
      const bool ready = (band == 0 || plane_->ensureBand(band - 1)) && plane_->ensureBand(band);
      if (ready)
        for (int index = 0; index < qualityCount; ++index) {
          if (bounding & bit(index))
            bits[index] = c.counts[index]->bandBound(*plane_, band);
          else if (qualities & bit(index))
            bits[index] = c.counts[index]->bandBits(*plane_, band);
          if (sampling & bit(index)) bounds[index] = c.counts[index]->bandBound(*plane_, band);
        }
      lock.lock();
      --c.busy;
      if (!ready) {
        // The frame's rows never came: nothing can be decided.
        abandoned_.store(true);
        c.changed.notify_all();
        continue;
      }
      for (int index = 0; index < qualityCount; ++index) {
        // A quality may have been decided while this band was counted.
        if (!(qualities & bit(index)) || !((allQualities & ~failed_.load() & ~c.fits) & bit(index)))
          continue;
        c.bits[index] += bits[index];
        c.estimate[index] += (bounding & bit(index)) ? double(bits[index]) / c.boundShare[index]
                                                     : double(bits[index]);
        if (bounding & bit(index)) {
          c.boundBits[index] += bits[index];
          ++c.bounded[index];
        }
        if (sampling & bit(index)) {
          c.sampleBits[index] += bits[index];
          c.sampleBound[index] += bounds[index];
        }
        ++c.counted[index];
        if (c.bits[index] > c.limitBits) {
          failed_.fetch_or(bit(index));  // proven too large
          c.counting &= ~bit(index);
          if (index + 1 < qualityCount && !(c.encoding & bit(index + 1))) c.count(index + 1);
        } else if (c.counted[index] == c.bands) {
          c.counting &= ~bit(index);  // counted whole, within the limit
        }
      }
      // A quality that looks too large brings the next into counting; one
      // that clearly looks like it fits is left to be encoded.
      const uint32_t open = allQualities & ~failed_.load() & ~c.fits;
      uint32_t transformed = c.prepared;
      for (int index = 0; index < qualityCount; ++index)
        transformed = std::max(transformed, c.cursor[index]);
      for (int index = 0; index < qualityCount; ++index) {
        if ((c.counting & open & ~c.judged & bit(index)) && c.predicted(index))
          c.judge(index, transformed);
        else if (c.counting & open & c.bounding & bit(index))
          c.rejudge(index);
      }
      for (int index = 0; index < qualityCount; ++index) {
        if (!(c.counting & open & bit(index))) continue;
        if (!c.predicted(index)) break;
        const double projected = c.projected(index);
        if (projected > 1) {
          if (index + 1 < qualityCount && !(c.encoding & bit(index + 1))) c.count(index + 1);
          continue;
        }
        if (projected < uncertainAbove) c.counting &= ~bit(index);
        break;
      }
      c.changed.notify_all();
      continue;
    }

    if (c.encoding && c.prepared < c.bands) {
      // Transform bands ahead of the encode, which then only quantises and
      // codes them.
      const uint32_t band = c.prepared++;
      ++c.busy;
      lock.unlock();
      plane_->ensureBand(band);
      lock.lock();
      --c.busy;
      continue;
    }

    if (c.busy == 0 && candidate < 0) {
      // Nothing under way can change the state: the first open quality is
      // decided by encoding it.
      c.counting &= ~bit(lowest(unknown));
      continue;
    }
    c.changed.wait(lock);
  }
}

void QualityWalk::workFromPixels(size_t slot) {
  JpegEncoder& encoder = *encoders_[slot];
  const uint64_t height = frame_.height;
  for (int index; (index = claim()) >= 0;) {
    JpegEncoder::KeepGoing keepGoing = [this, index, height, &encoder](uint32_t rows,
                                                                       size_t bytes) {
      if (abandoned_.load(std::memory_order_relaxed) ||
          index >= firstFit_.load(std::memory_order_relaxed))
        return false;
      if (rows * 32 >= height * judgeAfter &&
          double(bytes) * double(height) > speculateAbove * double(encoder.maxBytes()) * rows)
        allow(index + 2);
      return true;
    };
    const int quality = encoderQuality(qualityLadder[index]);
    auto outcome = plane_ ? encoder.encode(*plane_, quality, keepGoing)
                          : encoder.encode(frame_, quality, rowsReady_, keepGoing);
    if (outcome == EncodeOutcome::fits) {
      held_[slot] = index;
      int current = firstFit_.load();
      while (index < current && !firstFit_.compare_exchange_weak(current, index)) {
      }
      // No later quality is of use any more; waiting threads leave.
      allow(INT_MAX);
      return;
    }
    // Too large: the next quality is due, and the one after it likely.
    allow(index + 2);
  }
}

}  // namespace framesqueeze
