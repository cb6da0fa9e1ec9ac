#pragma once

#include <gtest/gtest.h>

#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <string>
#include <string_view>

#include "control/variant_profile.h"
#include "tests/support/pty_device.h"
#include "tests/support/wire_oracle.h"
#include "window/console/console_memo.h"
#include "window/monu.h"

namespace windowtest {

using testsupport::kWaitMs;

// A window on a pseudo-terminal whose other end the test plays as the
// device, in a scratch folder that is the current directory meanwhile.
class FormTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Creates and shows the window; without a device it opens the test's own.
  TForm1& MakeForm(const control::VariantProfile& profile);
  TForm1& MakeForm(const control::VariantProfile& profile, const QString& port_device,
                   const QStringList& start_up_notes = {});

  template <typename Control>
  Control& Find(const char* name) {
    auto* control = form_->findChild<Control*>(QLatin1String(name));
    if (control == nullptr) throw std::runtime_error(std::string("no control ") + name);
    return *control;
  }
  QPushButton& Button(const char* name) { return Find<QPushButton>(name); }
  window::TConsoleMemo& Console() { return Find<window::TConsoleMemo>("RxMemo"); }
  QString Status();
  int Progress();

  // Processes events until the condition holds.
  static bool WaitFor(const std::function<bool()>& condition);
  bool WaitForStatus(const QString& text);

  void WriteFile(const std::string& name, std::string_view content);
  std::string ReadFile(const std::string& name);

  testsupport::PtyDevice device_;
  std::unique_ptr<TForm1> form_;

 private:
  QTemporaryDir scratch_;
  QString previous_directory_;
};

// The loader's wire form of one S-record line, from the test side's oracle.
using testsupport::WireForm;

}  // namespace windowtest
