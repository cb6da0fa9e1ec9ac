/*
 * Drives the "File Open" button and its dialog as an operator would, and checks what the form does
 * with the choice. Clicking the button returns only when the dialog has closed, so a `ModalDriver`
 * holding the answers is set up before each click. Its callback works inside the open dialog, and
 * the checks after the click look at the form's caption, its link's file name and the bytes the
 * device got. The image files are written to the fixture's scratch folder, which is the current
 * directory.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QTest>
#include <string>

#include "imageloader/imageloader_profile.h"
#include "window/tests/form_fixture.h"
#include "window/tests/modal_driver.h"

namespace windowtest {
namespace {

class FileOpenTest : public FormTest {};

TEST_F(FileOpenTest, ChosenFileNamesTheCaptionAndIsTheNextImage) {
  // The two images differ in address and data, so the bytes on the wire tell which one was sent.
  // Their checksums are valid: for the second data record 05 + 00 + 02 + CC + DD = 1B0, and the
  // complement of B0 is 4F.
  WriteFile("logo.hex", "S00600004844521B\nS1050000AABB95\nS9030000FC\n");
  ASSERT_TRUE(QDir().mkdir(QStringLiteral("img")));
  WriteFile("img/boot.hex", "S00600004844521B\nS1050002CCDD4F\nS9030000FC\n");
  const QString chosen = QDir::current().absoluteFilePath(QStringLiteral("img/boot.hex"));
  TForm1& form = MakeForm(imageloader::kProfile);
  // The default name, so that the change seen after the dialog is due to the choice.
  ASSERT_EQ(form.Link().ImageFileName, "logo.hex");

  ModalDriver operator_answers([&](QWidget& modal) {
    if (auto* dialog = qobject_cast<QFileDialog*>(&modal)) {
      // As the operator would: the path typed into the file name box.
      auto* file_name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      if (file_name == nullptr) {
        ADD_FAILURE() << "the dialog has no file name box";
        // The dialog must be closed here too, or the click below would not return.
        dialog->reject();
        return;
      }
      file_name->setText(chosen);
      // `accept` is protected in QFileDialog, so it is called by name through the meta-object.
      QMetaObject::invokeMethod(dialog, "accept");
    } else {
      // Message boxes during the transfer come through the same driver and are answered with their
      // default.
      ModalDriver::ClickDefaultButton(modal);
    }
  });
  Button("Fopen").click();

  EXPECT_EQ(form.windowTitle(), "Monitoring: boot.hex");
  // As the system writes paths (backslashes on Windows).
  EXPECT_EQ(QString::fromStdString(form.Link().ImageFileName), QDir::toNativeSeparators(chosen));

  Button("Connect").click();
  device_.Write("Now\r\n");
  // Start disables its button when pressed, so the button being enabled again marks the end of the
  // run.
  ASSERT_TRUE(WaitFor([&] { return Button("Connect").isEnabled(); }));
  EXPECT_TRUE(HasReceived(device_, WireForm("S1050002CCDD4F") + WireForm("S9030000FC")));
}

// Picks a filter as the operator does, by the label the dialog shows.
void ChooseFilter(QFileDialog& dialog, const QString& label) {
  // An assertion in this helper leaves the helper alone; the caller carries on, and its own check
  // on the listing then fails too.
  auto* types = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
  ASSERT_NE(types, nullptr);
  const int at = types->findText(label);
  ASSERT_GE(at, 0) << label.toStdString();
  types->setCurrentIndex(at);
  // Setting the index from code does not emit `activated`, which Qt keeps for a choice by the
  // user, so it is emitted here to make the dialog apply the filter.
  emit types->activated(at);
}

// The names the dialog lists in the current folder.
QStringList Listed(QFileDialog& dialog) {
  auto* files = dialog.findChild<QFileSystemModel*>();
  // The placeholder matches no expected listing and turns up in the failure message, which tells a
  // missing model from an empty folder.
  if (files == nullptr) return {QStringLiteral("(no file list)")};
  const QModelIndex folder = files->index(QDir::currentPath());
  QStringList names;
  for (int row = 0; row < files->rowCount(folder); ++row) {
    names.append(files->fileName(files->index(row, 0, folder)));
  }
  // Sorted so that the comparison doesn't depend on the order the model keeps its rows in.
  names.sort();
  return names;
}

TEST_F(FileOpenTest, AllFilesListsFilesWithoutADot) {
  WriteFile("logo.hex", "S9030000FC\n");
  WriteFile("os_image", "S9030000FC\n");
  WriteFile("notes.txt", "bench notes\n");
  MakeForm(imageloader::kProfile);
  const QStringList hex_files = {QStringLiteral("logo.hex")};
  const QStringList all_files = {QStringLiteral("logo.hex"), QStringLiteral("notes.txt"),
                                 QStringLiteral("os_image")};
  ModalDriver operator_looks([&](QWidget& modal) {
    if (auto* dialog = qobject_cast<QFileDialog*>(&modal)) {
      // The folder is read in the background, and a filter applies at the
      // model's next sort.
      ChooseFilter(*dialog, QStringLiteral("HEX Files(*.hex)"));
      // The wait runs the event loop while the dialog is open, so the background read can finish.
      // Waiting for the narrow list first proves that the second filter is what brings the other
      // files in.
      EXPECT_TRUE(QTest::qWaitFor([&] { return Listed(*dialog) == hex_files; }, kWaitMs))
          << Listed(*dialog).join(' ').toStdString();
      ChooseFilter(*dialog, QStringLiteral("All Files(*.*)"));
      EXPECT_TRUE(QTest::qWaitFor([&] { return Listed(*dialog) == all_files; }, kWaitMs))
          << Listed(*dialog).join(' ').toStdString();
      dialog->reject();
    }
  });
  Button("Fopen").click();
  // The checks above sit in the callback, so without this the test would pass even if no dialog
  // had opened.
  EXPECT_EQ(operator_looks.ModalsAnswered(), 1);
}

TEST_F(FileOpenTest, CancelChangesNothing) {
  TForm1& form = MakeForm(imageloader::kProfile);
  ModalDriver operator_answers([](QWidget& modal) {
    if (auto* dialog = qobject_cast<QFileDialog*>(&modal)) dialog->reject();
  });
  Button("Fopen").click();

  EXPECT_EQ(operator_answers.ModalsAnswered(), 1);
  EXPECT_EQ(form.windowTitle(), "Monitoring: logo.hex");
  EXPECT_EQ(form.Link().ImageFileName, "logo.hex");
}

}  // namespace
}  // namespace windowtest
