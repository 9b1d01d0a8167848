// One QApplication for the whole test run; every window answers scripted.
#include "broker/widgets/dialog_answers.h"

#include <gtest/gtest.h>
#include <QApplication>

namespace {

class QtApplication : public ::testing::Environment {
  public:
    void SetUp() override {
        // QApplication keeps references to argc and argv, so they are static and outlive it.
        static int argc = 1;
        static char name[] = "kestrine_test";
        static char* argv[] = {name, nullptr};
        FApp = new QApplication(argc, argv);
        kestrine::TDialogAnswers::SetScripted(true);
    }
    void TearDown() override {
        delete FApp;
        FApp = nullptr;
    }

  private:
    QApplication* FApp = nullptr;
};

// Registered during static initialisation, before the tests run; googletest owns the object and
// deletes it.
[[maybe_unused]] ::testing::Environment* const kApp =
    ::testing::AddGlobalTestEnvironment(new QtApplication);

}  // namespace
