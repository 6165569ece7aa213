// The window tests need widgets, hence the program's own application class
// (its fault handler and its translations are under test too).
#include "ui/fault.h"
#include "support/windows_zone.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    velmora::testing::useWindowsZone();
    // The build lists the tests by running this; without a display it must
    // still start. Offscreen, the screen is a store PC's smallest one.
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (platform.isEmpty() || platform == "offscreen") {
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" VELMORA_STORE_SCREEN);
    }
    velmora::ui::Application app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
