#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <concepts>
#include <cstddef>
#include <functional>
#include <ostream>
#include <ranges>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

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

namespace row_printing {

// Converts to any field's type, so that counting the values a row can be
// built from counts its fields.
struct AnyField {
  template <typename T>
  operator T() const;
};

template <typename Row, std::size_t... I>
constexpr bool BuiltFrom(std::index_sequence<I...>) {
  return requires {
    Row{(static_cast<void>(I), AnyField{})...};
  };
}

inline constexpr std::size_t kMaxFields = 12;

template <typename Row, std::size_t Count = 0>
constexpr std::size_t FieldCount() {
  if constexpr (Count < kMaxFields && BuiltFrom<Row>(std::make_index_sequence<Count + 1>())) {
    return FieldCount<Row, Count + 1>();
  } else {
    return Count;
  }
}

// The fields of an aggregate, in the order declared.
template <typename Row>
auto Fields(const Row& row) {
  constexpr std::size_t kCount = FieldCount<Row>();
  static_assert(kCount < kMaxFields, "a row of more fields than Fields spells out");
  // clang-format off
  if constexpr (kCount == 1) { const auto& [a] = row; return std::tie(a); }
  else if constexpr (kCount == 2) { const auto& [a, b] = row; return std::tie(a, b); }
  else if constexpr (kCount == 3) { const auto& [a, b, c] = row; return std::tie(a, b, c); }
  else if constexpr (kCount == 4) { const auto& [a, b, c, d] = row; return std::tie(a, b, c, d); }
  else if constexpr (kCount == 5) { const auto& [a, b, c, d, e] = row; return std::tie(a, b, c, d, e); }
  else if constexpr (kCount == 6) { const auto& [a, b, c, d, e, f] = row; return std::tie(a, b, c, d, e, f); }
  else if constexpr (kCount == 7) { const auto& [a, b, c, d, e, f, g] = row; return std::tie(a, b, c, d, e, f, g); }
  else if constexpr (kCount == 8) { const auto& [a, b, c, d, e, f, g, h] = row; return std::tie(a, b, c, d, e, f, g, h); }
  else if constexpr (kCount == 9) { const auto& [a, b, c, d, e, f, g, h, i] = row; return std::tie(a, b, c, d, e, f, g, h, i); }
  else if constexpr (kCount == 10) { const auto& [a, b, c, d, e, f, g, h, i, j] = row; return std::tie(a, b, c, d, e, f, g, h, i, j); }
  else if constexpr (kCount == 11) { const auto& [a, b, c, d, e, f, g, h, i, j, k] = row; return std::tie(a, b, c, d, e, f, g, h, i, j, k); }
  // clang-format on
}

// Calls `visit` with each field of an aggregate, in the order declared.
template <typename Row, typename Visit>
void ForEachField(const Row& row, Visit&& visit) {
  std::apply([&](const auto&... field) { (visit(field), ...); }, Fields(row));
}

template <typename T>
inline constexpr bool kIsFunction = false;
template <typename Signature>
inline constexpr bool kIsFunction<std::function<Signature>> = true;

// Texts and lists as long as an image or a flood are shown by their start.
inline constexpr std::size_t kShownBytes = 48;
inline constexpr std::size_t kShownElements = 8;

// Text in quotes on one line: control characters, quotes and backslashes
// escaped, and bytes past ASCII as \xNN, or as they are when `utf8`.
inline void PrintText(std::string_view text, std::ostream* out, bool utf8 = false) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  *out << '"';
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      *out << '\\' << c;
    } else if (c == '\n') {
      *out << "\\n";
    } else if (c == '\r') {
      *out << "\\r";
    } else if (c == '\t') {
      *out << "\\t";
    } else if (byte < 0x20 || byte == 0x7F || (byte >= 0x80 && !utf8)) {
      *out << "\\x" << kHex[byte >> 4] << kHex[byte & 0xF];
    } else {
      *out << c;
    }
  }
  *out << '"';
}

// A printer of the field's own, found beside its type.
template <typename Field>
concept OwnPrinter = requires(const Field& field, std::ostream* out) {
  PrintTo(field, out);
};

template <typename Field>
void PrintField(const Field& field, std::ostream* out) {
  if constexpr (OwnPrinter<Field>) {
    *out << ::testing::PrintToString(field);
  } else if constexpr (std::is_convertible_v<const Field&, std::string_view>) {
    if constexpr (std::is_pointer_v<Field>) {
      if (field == nullptr) {
        *out << "nullptr";
        return;
      }
    }
    const std::string_view text(field);
    PrintText(text.substr(0, kShownBytes), out);
    if (text.size() > kShownBytes) *out << "... (" << text.size() << " bytes)";
  } else if constexpr (kIsFunction<Field> || (std::is_pointer_v<Field> &&
                                              std::is_function_v<std::remove_pointer_t<Field>>)) {
    *out << (field ? "(function)" : "(no function)");
  } else if constexpr (std::ranges::range<Field>) {
    *out << "{";
    std::size_t shown = 0;
    for (const auto& element : field) {
      if (shown > 0) *out << ", ";
      if (shown++ == kShownElements) {
        *out << "... (" << std::ranges::distance(field) << " in all)";
        break;
      }
      PrintField(element, out);
    }
    *out << "}";
  } else if constexpr (std::is_aggregate_v<Field> && std::is_class_v<Field>) {
    *out << "{";
    bool first = true;
    ForEachField(field, [&](const auto& member) {
      if (!std::exchange(first, false)) *out << ", ";
      PrintField(member, out);
    });
    *out << "}";
  } else if constexpr (std::is_enum_v<Field>) {
    // An enumerator without a printer of its own, by its number.
    *out << static_cast<long long>(field);
  } else {
    *out << ::testing::PrintToString(field);
  }
}

}  // namespace row_printing

template <typename Row>
concept NamedRow = std::is_aggregate_v<Row> && requires(const Row& row) {
  { row.name } -> std::convertible_to<std::string_view>;
};

// Prints a table row as its name and then its other fields in the order
// they are declared, so that a failing case reads like its row in the table,
// not as a dump of its bytes. A test file has GoogleTest find it with
// `using testsupport::PrintTo;` in the namespace of its rows.
template <NamedRow Row>
void PrintTo(const Row& row, std::ostream* out) {
  *out << std::string_view(row.name) << " {";
  bool first = true;
  row_printing::ForEachField(row, [&](const auto& field) {
    if (static_cast<const void*>(&field) == static_cast<const void*>(&row.name)) return;
    if (!std::exchange(first, false)) *out << ", ";
    row_printing::PrintField(field, out);
  });
  *out << "}";
}

}  // namespace testsupport
