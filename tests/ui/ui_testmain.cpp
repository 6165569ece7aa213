// The window tests need widgets, hence the program's own application class
// (its fault handler is under test too).
#include "ui/fault.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    // The build lists the tests by running this; without a display it must
    // still start.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    velmora::ui::Application app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
