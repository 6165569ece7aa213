// The main of every test executable: Qt SQL loads its drivers only inside a
// QCoreApplication.
#include "windows_zone.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    velmora::testing::useWindowsZone();
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
