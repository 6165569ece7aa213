// legacy_door: the legacy stand-in with the client cases' fixture
// (odbc/client_cases.h) behind a TDS door on 127.0.0.1, for the client's
// Windows tests under Wine, which cannot open one themselves (the door is
// Linux code). Prints the door's port on a line of its own, then serves
// until its standard input closes or it is terminated; the stand-in's
// temporary folder goes with it either way. scripts/test-windows starts it.
//
//   legacy_door [--long-texts]   the long texts of odbc/long_texts.h instead,
//                                for bench/text-compare

#include "odbc/client_cases.h"
#include "odbc/long_texts.h"
#include "support/legacy_standin.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>
#include <thread>

#include <pthread.h>
#include <unistd.h>

using velmora::testing::LegacyStandIn;
namespace cases = velmora::testing::clientcases;

int main(int argc, char** argv) {
    // Blocked in every thread (the door's inherit it) and taken by sigwait
    // below, so that a termination still runs the destructors.
    sigset_t stop;
    sigemptyset(&stop);
    for (int s : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&stop, s);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    const bool longTexts = args == QStringList{QStringLiteral("--long-texts")};
    if (!longTexts && !args.isEmpty()) {
        std::fprintf(stderr, "usage: legacy_door [--long-texts]\n");
        return 2;
    }
    auto standin = LegacyStandIn::create(QString::fromStdString(
        longTexts ? velmora::testing::longtexts::fixture() : cases::table().fixture));
    if (!standin) {
        std::fprintf(stderr, "legacy_door: %s\n", qPrintable(standin.error().text()));
        return 1;
    }
    (*standin)->setLogin(QString::fromStdU16String(cases::kUser),
                         QString::fromStdU16String(cases::kPassword));
    auto door = (*standin)->openDoor();
    if (!door) {
        std::fprintf(stderr, "legacy_door: %s\n", qPrintable(door.error().text()));
        return 1;
    }
    (*door)->dropOn(QRegularExpression(QString::fromLatin1(cases::kDroppedPattern)));
    std::printf("%d\n", int((*door)->port()));
    std::fflush(stdout);

    // The end of the input stops it as a termination does.
    std::thread([] {
        char buffer[256];
        while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
        }
        ::kill(::getpid(), SIGTERM);
    }).detach();
    int signal = 0;
    sigwait(&stop, &signal);
    door->reset();
    return 0;
}
