// The order of phase points wherever plans are built or merged.
#pragma once

#include <cstddef>
#include <span>

#include "tawnlit/schedule/day_plan.h"

namespace tawnlit {

// Stable insertion sort by time, ties by phase id. Plans hold a handful of
// points and merged plans arrive almost in order, so this is close to one pass
// and allocates nothing.
inline void sort_by_time_then_phase(std::span<PhasePoint> points) {
    for (std::size_t i = 1; i < points.size(); ++i) {
        const PhasePoint point = points[i];
        std::size_t j = i;
        while (j > 0 &&
               (points[j - 1].time > point.time ||
                (points[j - 1].time == point.time && points[j - 1].phase_id > point.phase_id))) {
            points[j] = points[j - 1];
            --j;
        }
        points[j] = point;
    }
}

}  // namespace tawnlit
