#pragma once

#include <vector>

namespace loadersim {

// Times from a prompt's CR leaving to the tool's first answer byte arriving.
struct ReactionStats {
  std::size_t count = 0;
  double median_ms = 0.0;  // mean of the middle two for an even count
  double max_ms = 0.0;
};

ReactionStats SummarizeReactions(std::vector<double> reactions_ms);

}  // namespace loadersim
