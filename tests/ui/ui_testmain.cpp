// The window tests need widgets, hence the program's own application class
// (its fault handler and its translations are under test too).
#include "support/windows_zone.h"
#include "ui/fault.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <QDir>
#include <QFontDatabase>

namespace {

// Offscreen, Qt on Windows reads fonts only from the folder QT_QPA_FONTDIR
// names (by default one beside its libraries, which the kit does not have),
// and only its single fonts: so the system's Fonts folder, as the windows
// platform reads it on a store PC, with its collections added by hand (the
// Chinese fonts of Windows, msyh.ttc and simsun.ttc, are collections).
QString systemFontsFolder() {
    return QDir::fromNativeSeparators(qEnvironmentVariable("WINDIR")) + QStringLiteral("/Fonts");
}

void addFontCollections(const QDir& fonts) {
    for (const QString& name : fonts.entryList({QStringLiteral("*.ttc")}, QDir::Files)) {
        QFontDatabase::addApplicationFont(fonts.filePath(name));
    }
}

}  // namespace
#endif

int main(int argc, char** argv) {
    velmora::testing::useWindowsZone();
    // The build lists the tests by running this; without a display it must
    // still start. Offscreen, the screen is a store PC's smallest one.
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    const bool offscreen = platform.isEmpty() || platform == "offscreen";
    if (offscreen) {
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" VELMORA_STORE_SCREEN);
    }
#ifdef _WIN32
    if (offscreen && qEnvironmentVariableIsEmpty("QT_QPA_FONTDIR")) {
        qputenv("QT_QPA_FONTDIR", QFile::encodeName(systemFontsFolder()));
    }
#endif
    velmora::ui::Application app(argc, argv);
#ifdef _WIN32
    if (offscreen) addFontCollections(QDir(qEnvironmentVariable("QT_QPA_FONTDIR")));
#endif
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
