/*
 * Gives window tests a form, a scratch folder and waits that keep the event loop running. `SetUp`
 * must have run before `MakeForm`, so that the form starts in the scratch folder.
 */
#include "window/tests/form_fixture.h"

#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QTest>
#include <fstream>
#include <sstream>

namespace windowtest {

void FormTest::SetUp() {
  ASSERT_TRUE(scratch_.isValid());
  previous_directory_ = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(scratch_.path()));
}

void FormTest::TearDown() {
  // The form goes while the scratch folder is still current, and the folder is left before its
  // owner removes it.
  form_.reset();
  QDir::setCurrent(previous_directory_);
}

TForm1& FormTest::MakeForm(const control::VariantProfile& profile) {
  return MakeForm(profile, device_.PortPath());
}

TForm1& FormTest::MakeForm(const control::VariantProfile& profile, const QString& port_device,
                           const QStringList& start_up_notes) {
  // A second call replaces the form, so references to the earlier one or its controls dangle from
  // here on.
  form_ = std::make_unique<TForm1>(profile, port_device, start_up_notes);
  form_->show();
  EXPECT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
  return *form_;
}

QString FormTest::Status() {
  return Find<QLabel>("lblMessage").text();
}

int FormTest::Progress() {
  return Find<QProgressBar>("pBar1").value();
}

bool FormTest::WaitFor(const std::function<bool()>& condition) {
  // Gives false once `kWaitMs` has passed without the condition holding.
  return QTest::qWaitFor(condition, kWaitMs);
}

bool FormTest::WaitForStatus(const QString& text) {
  return WaitFor([&] { return Status() == text; });
}

void FormTest::WriteFile(const std::string& name, std::string_view content) {
  // The stream is a temporary, so the file is closed when the statement ends.
  std::ofstream(name, std::ios::binary) << content;
}

std::string FormTest::ReadFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

}  // namespace windowtest
