#include "tools/host/meter_counters.h"

#include <cmath>
#include <stdexcept>
#include <utility>

namespace bvm::host {
namespace {

// A face's own part of the meter; the attack and decay counters are the
// frame clock's, the same on both faces whatever the sound.
struct TFace {
    int32_t Bar = 0;
    int32_t PeakHold = 0;
    int32_t PeakDecay = 0;
};

constexpr int32_t kBarLevels = kBarTopSegment + 1;
constexpr int32_t kPeakLevels = kPeakTopSegment + 1;
constexpr int32_t kDecayStates = 2;
constexpr int32_t kFaceStates = kBarLevels * kPeakLevels * kDecayStates;
// Every index the quantiser gives, 41 beyond the top segment.
constexpr int32_t kIndexes = kSegmentCount + 2;
// Any level falls to nothing within twice the bar's height, and the clock
// goes round every four frames: every state a meter can have is reached
// within this many frames.
constexpr size_t kLongestPriming = 2 * (kBarLevels + kPeakLevels) + 4;

int32_t Key(const TFace& face) { return (face.Bar * kPeakLevels + face.PeakHold) * kDecayStates + face.PeakDecay; }

TFace FaceOf(int32_t key) {
    return {key / kDecayStates / kPeakLevels, key / kDecayStates % kPeakLevels, key % kDecayStates};
}

// One frame of a face at index `index`, the clock at `attack` and `decay`, as the meter steps it.
TFace Step(TFace face, int32_t attack, int32_t decay, int32_t index) {
    const int32_t capped = PeakStep(face.PeakHold, face.PeakDecay, index);
    BarStep(face.Bar, attack, decay, capped);
    return face;
}

// A peak the quantiser turns into `index`: its level in whole decibels.
float PeakOf(int32_t index) {
    return index == 0 ? 0.0f : static_cast<float>(std::pow(10.0, SegmentDecibels(index) / 20.0));
}

// For each frame, how each state of a face was first reached: from which
// state before, at which index; -1 where not.
struct TFaceSearch {
    std::vector<std::vector<int32_t>> Layers;

    TFaceSearch() : Layers{std::vector<int32_t>(kFaceStates, -1)} { Layers[0][Key({})] = 0; }

    void Next(int32_t attack, int32_t decay) {
        std::vector<int32_t> next(kFaceStates, -1);
        const std::vector<int32_t>& last = Layers.back();
        for (int32_t key = 0; key < kFaceStates; ++key) {
            if (last[key] < 0) continue;
            for (int32_t index = 0; index < kIndexes; ++index) {
                int32_t& reached = next[Key(Step(FaceOf(key), attack, decay, index))];
                if (reached < 0) reached = key * kIndexes + index;
            }
        }
        Layers.push_back(std::move(next));
    }

    // The indexes that reach `face` at the last frame.
    std::vector<int32_t> Path(const TFace& face) const {
        std::vector<int32_t> indexes(Layers.size() - 1);
        for (int32_t key = Key(face), frame = static_cast<int32_t>(indexes.size()); frame > 0; --frame) {
            indexes[frame - 1] = Layers[frame][key] % kIndexes;
            key = Layers[frame][key] / kIndexes;
        }
        return indexes;
    }
};

bool Within(int32_t value, int32_t count) { return value >= 0 && value < count; }

}  // namespace

TMeterCounters Counters(const TStereoMeter& meter) {
    return {meter.TUL, meter.TDL, {meter.TPDL, meter.TPDR}, {meter.VUL, meter.VUR}, {meter.PL, meter.PR}};
}

std::vector<TPeaks> PrimingFrames(const TMeterCounters& counters) {
    const TFace target[] = {{counters.Bar[0], counters.PeakHold[0], counters.PeakDecay[0]},
                            {counters.Bar[1], counters.PeakHold[1], counters.PeakDecay[1]}};
    for (const TFace& face : target)
        if (!Within(face.Bar, kBarLevels) || !Within(face.PeakHold, kPeakLevels) ||
            !Within(face.PeakDecay, kDecayStates))
            throw std::invalid_argument("no meter has these levels");
    // Each face searched on its own, the clock shared, shortest first.
    TFaceSearch faces[2];
    TStereoMeter clock;
    for (size_t frames = 0; frames <= kLongestPriming; ++frames) {
        if (clock.TUL == counters.Attack && clock.TDL == counters.Decay &&
            faces[0].Layers.back()[Key(target[0])] >= 0 && faces[1].Layers.back()[Key(target[1])] >= 0) {
            const std::vector<int32_t> left = faces[0].Path(target[0]);
            const std::vector<int32_t> right = faces[1].Path(target[1]);
            std::vector<TPeaks> peaks;
            for (size_t i = 0; i < frames; ++i) peaks.push_back({PeakOf(left[i]), PeakOf(right[i])});
            return peaks;
        }
        for (TFaceSearch& face : faces) face.Next(clock.TUL, clock.TDL);
        clock.Step(0, 0);
    }
    throw std::invalid_argument("no meter stepped from its start has these counters");
}

}  // namespace bvm::host
