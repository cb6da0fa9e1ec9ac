#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <concepts>
#include <ranges>
#include <string>
#include <string_view>
#include <type_traits>

namespace testsupport {

template <typename Param>
concept WordList = std::ranges::range<Param> &&
    std::convertible_to<std::ranges::range_value_t<Param>, std::string_view>;

// Names each row of a case table, so that a case reads the same in every run
// and `ctest -R` can pick it: a row after its `name` field, a number after its
// value, a list of words after its words ("--reset", "after:-5" gives
// ResetAfter5), anything else after what its own Name() says.
struct CaseName {
  template <typename Param>
  std::string operator()(const ::testing::TestParamInfo<Param>& row) const {
    if constexpr (requires { std::string(row.param.name); }) {
      return std::string(row.param.name);
    } else if constexpr (std::is_arithmetic_v<Param>) {
      return std::to_string(row.param);
    } else if constexpr (WordList<Param>) {
      return FromWords(row.param);
    } else {
      return Name(row.param);
    }
  }

  // The letters and digits of the words, each run begun with a capital.
  template <typename Words>
  static std::string FromWords(const Words& words) {
    std::string name;
    for (const std::string_view word : words) {
      bool run_starts = true;
      for (const char c : word) {
        const auto byte = static_cast<unsigned char>(c);
        if (!std::isalnum(byte)) {
          run_starts = true;
          continue;
        }
        name.push_back(run_starts ? static_cast<char>(std::toupper(byte)) : c);
        run_starts = false;
      }
    }
    return name.empty() ? std::string("Empty") : name;
  }
};

}  // namespace testsupport
