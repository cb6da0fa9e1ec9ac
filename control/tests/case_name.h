#pragma once

#include <gtest/gtest.h>

#include <string>

namespace control::testing {

// Names each row of a case table after its `name` field.
struct CaseName {
  template <typename Param>
  std::string operator()(const ::testing::TestParamInfo<Param>& row) const {
    return row.param.name;
  }
};

}  // namespace control::testing
