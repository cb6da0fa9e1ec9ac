#include <gtest/gtest.h>

#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <string>

#include "imageloader/imageloader_profile.h"
#include "window/tests/form_fixture.h"
#include "window/tests/modal_driver.h"

namespace windowtest {
namespace {

class FileOpenTest : public FormTest {};

TEST_F(FileOpenTest, ChosenFileNamesTheCaptionAndIsTheNextImage) {
  WriteFile("logo.hex", "S00600004844521B\nS1050000AABB94\nS9030000FC\n");
  ASSERT_TRUE(QDir().mkdir(QStringLiteral("img")));
  WriteFile("img/boot.hex", "S00600004844521B\nS1050002CCDD4F\nS9030000FC\n");
  const QString chosen = QDir::current().absoluteFilePath(QStringLiteral("img/boot.hex"));
  TForm1& form = MakeForm(imageloader::kProfile);
  ASSERT_EQ(form.Link().ImageFileName, "logo.hex");

  ModalDriver operatorAnswers([&](QWidget& modal) {
    if (auto* dialog = qobject_cast<QFileDialog*>(&modal)) {
      // As the operator would: the path typed into the file name box.
      auto* fileName = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      if (fileName == nullptr) {
        ADD_FAILURE() << "the dialog has no file name box";
        dialog->reject();
        return;
      }
      fileName->setText(chosen);
      QMetaObject::invokeMethod(dialog, "accept");
    } else {
      ModalDriver::ClickDefaultButton(modal);
    }
  });
  Button("Fopen").click();

  EXPECT_EQ(form.windowTitle(), "Monitoring: boot.hex");
  EXPECT_EQ(QString::fromStdString(form.Link().ImageFileName), chosen);

  Button("Connect").click();
  device.Write("Now\r\n");
  ASSERT_TRUE(WaitFor([&] { return Button("Connect").isEnabled(); }));
  EXPECT_EQ(device.Received(), WireForm("S1050002CCDD4F") + WireForm("S9030000FC"));
}

TEST_F(FileOpenTest, CancelChangesNothing) {
  TForm1& form = MakeForm(imageloader::kProfile);
  ModalDriver operatorAnswers([](QWidget& modal) {
    if (auto* dialog = qobject_cast<QFileDialog*>(&modal)) dialog->reject();
  });
  Button("Fopen").click();

  EXPECT_EQ(operatorAnswers.ModalsAnswered(), 1);
  EXPECT_EQ(form.windowTitle(), "Monitoring: logo.hex");
  EXPECT_EQ(form.Link().ImageFileName, "logo.hex");
}

}  // namespace
}  // namespace windowtest
