/*
 * Reduces a run's reaction times to a count, median and maximum, by sorting its own copy of the
 * list.
 */
#include "tools/loadersim/reaction_stats.h"

#include <algorithm>

namespace loadersim {

ReactionStats SummarizeReactions(std::vector<double> reactions_ms) {
  ReactionStats stats;
  stats.count = reactions_ms.size();
  // An empty list has no middle or last element, so the zero defaults stand.
  if (reactions_ms.empty()) return stats;
  std::sort(reactions_ms.begin(), reactions_ms.end());
  const std::size_t middle = reactions_ms.size() / 2;
  stats.median_ms = reactions_ms.size() % 2 == 1
                        ? reactions_ms[middle]
                        : (reactions_ms[middle - 1] + reactions_ms[middle]) / 2.0;
  stats.max_ms = reactions_ms.back();
  return stats;
}

}  // namespace loadersim
