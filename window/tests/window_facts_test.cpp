// The shell harness's facts of both windows (tests/support/window_facts.sh),
// which the end-to-end tests, the bench and the demo click by, held against
// the form itself, so that a control moved in monu.cpp cannot leave the
// scripts clicking beside it.

#include <gtest/gtest.h>

#include <QPushButton>
#include <QRect>
#include <QRegularExpression>
#include <QString>
#include <fstream>
#include <map>
#include <ostream>
#include <set>
#include <sstream>
#include <string>

#include "imageloader/imageloader_profile.h"
#include "portwatch/portwatch_profile.h"
#include "tests/support/case_name.h"
#include "tests/support/control_print.h"
#include "tests/support/qt_print.h"
#include "window/tests/form_fixture.h"

namespace windowtest {
namespace {

using testsupport::PrintTo;

// What window_facts.sh says, as it says it.
struct WindowFacts {
  std::map<std::string, std::string> program;  // "imageloader.caption" -> text
  std::map<std::string, std::string> buttons;  // "imageloader.Start" -> "144 16 105 49"
  std::map<std::string, std::string> places;   // object name -> place
};

// A control's place as the scripts write it: left, top, width, height.
std::string Place(const QRect& place) {
  std::ostringstream text;
  text << place.x() << ' ' << place.y() << ' ' << place.width() << ' ' << place.height();
  return text.str();
}

// Removes one enclosing pair of quotes and no more: "Quit" in quotes becomes Quit, while a lone
// quote or an unquoted value comes back unchanged.
std::string Unquoted(const std::string& value) {
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

// Reads the script line by line, with `table` holding the name of the array being read, or nothing
// between arrays. Array entries count only inside a table and places only outside one. Failures
// are reported with EXPECT because ASSERT cannot be used in a function that returns a value.
WindowFacts ReadFacts() {
  std::ifstream file(KORVEL_WINDOW_FACTS);
  EXPECT_TRUE(file.is_open()) << KORVEL_WINDOW_FACTS;
  WindowFacts facts;
  // Qt's expressions: GCC's std::regex trips its own uninitialised-use
  // warning under the sanitizers.
  const QRegularExpression table_start(QStringLiteral(R"re(^declare -gA ([A-Z_]+)=\($)re"));
  // Matches an indented line such as [imageloader.Start]="144 16 105 49" and captures the key and
  // the value, quotes included.
  const QRegularExpression entry(QStringLiteral(R"re(^\s+\[([a-z]+\.[^\]]+)\]=(.*)$)re"));
  const QRegularExpression place(
      QStringLiteral(R"re(^[A-Z_]+="([0-9]+ [0-9]+ [0-9]+ [0-9]+)"\s*# ([A-Za-z0-9]+)\b.*$)re"));
  std::string table;
  for (std::string text; std::getline(file, text);) {
    const QString line = QString::fromStdString(text);
    const auto captured = [](const QRegularExpressionMatch& match, int n) {
      return match.captured(n).toStdString();
    };
    if (const QRegularExpressionMatch match = table_start.match(line); match.hasMatch()) {
      table = captured(match, 1);
    } else if (text == ")") {
      table.clear();
    } else if (const QRegularExpressionMatch row = entry.match(line);
               !table.empty() && row.hasMatch()) {
      const std::string value = Unquoted(captured(row, 2));
      // Entries of any other table are matched but stored nowhere.
      if (table == "PROGRAM_FACTS") facts.program[captured(row, 1)] = value;
      if (table == "BUTTONS") facts.buttons[captured(row, 1)] = value;
    } else if (const QRegularExpressionMatch at = place.match(line);
               table.empty() && at.hasMatch()) {
      // The key is the object name in the trailing comment, not the shell variable, so that
      // comment is part of the data: without it the line is passed over.
      facts.places[captured(at, 2)] = captured(at, 1);
    }
  }
  // Reaching the end of the file also stops the loop, so only bad() tells a read error from a
  // normal finish.
  EXPECT_FALSE(file.bad()) << "reading " << KORVEL_WINDOW_FACTS;
  return facts;
}

struct FactsCase {
  const char* name;
  const control::VariantProfile* profile;
  const char* program;
};

class WindowFactsTest : public FormTest, public ::testing::WithParamInterface<FactsCase> {
 protected:
  // The base fixture has to be set up before a form can be made on it.
  void SetUp() override {
    FormTest::SetUp();
    MakeForm(*GetParam().profile);
  }

  // A missing fact comes back as "(none)", so the comparison fails with a readable value.
  std::string Fact(const char* what) {
    const auto found = facts_.program.find(std::string(GetParam().program) + "." + what);
    return found == facts_.program.end() ? std::string("(none)") : found->second;
  }

  // Read while the fixture is constructed, so afresh for each test and before SetUp().
  const WindowFacts facts_ = ReadFacts();
};

TEST_P(WindowFactsTest, CaptionImageAndEraseAreTheProgramsOwn) {
  const control::VariantProfile& profile = *GetParam().profile;
  EXPECT_EQ(Fact("caption"), form_->windowTitle().toStdString());
  EXPECT_EQ(Fact("image"), std::string(profile.ImageFile));
  EXPECT_EQ(Fact("erase"), std::string(1, profile.EraseCommand));
}

// Every button of the form, by its caption, and no other.
TEST_P(WindowFactsTest, ButtonsStandWhereTheScriptsClick) {
  const std::string prefix = std::string(GetParam().program) + ".";
  std::map<std::string, std::string> shown;
  for (const QPushButton* button : form_->findChildren<QPushButton*>()) {
    // The search goes through all descendants, but a geometry is relative to the parent; only
    // direct children have positions that count from the form's corner.
    if (button->parentWidget() == form_.get()) {
      shown[prefix + button->text().toStdString()] = Place(button->geometry());
    }
  }
  std::map<std::string, std::string> told;
  // The script lists the buttons of both programs in one table; the prefix picks out those of the
  // program under test.
  for (const auto& [key, place] : facts_.buttons) {
    if (key.starts_with(prefix)) told[key] = place;
  }
  // Two empty maps would compare equal, so a search that found no button must not pass.
  ASSERT_FALSE(shown.empty());
  // Comparing whole maps catches a button missing on either side as well as one that has moved.
  EXPECT_EQ(told, shown);
}

TEST_P(WindowFactsTest, StatusLineProgressBarAndConsolePanel) {
  const std::set<std::string> named = {"lblMessage", "pBar1", "Panel1"};
  // Three entries with distinct keys, each found in the set of three names, mean that exactly
  // these controls are listed. The places carry no program name, so the same ones must hold for
  // both variants.
  ASSERT_EQ(facts_.places.size(), named.size());
  for (const auto& [name, place] : facts_.places) {
    SCOPED_TRACE(name);
    ASSERT_EQ(named.count(name), 1u);
    auto* control = form_->findChild<QWidget*>(QString::fromStdString(name));
    ASSERT_NE(control, nullptr);
    // A control inside another panel would have a geometry counted from that panel, and the
    // comparison below would mean nothing.
    EXPECT_EQ(control->parentWidget(), form_.get());
    EXPECT_EQ(Place(control->geometry()), place);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Programs, WindowFactsTest,
    ::testing::Values(FactsCase{"Imageloader", &imageloader::kProfile, "imageloader"},
                      FactsCase{"Portwatch", &portwatch::kProfile, "portwatch"}),
    testsupport::CaseName());

}  // namespace
}  // namespace windowtest
