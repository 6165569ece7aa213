// The legacy side through the stand-in's TDS door against the floor in
// process: the first and the second one-click sync of N synthetic orders (the
// store of bench_sync), each configuration in a process of its own, so that
// each sync's peak resident memory is its own:
//
//   in     the floor: the stand-in in process (a QSQLITE connection; no
//          protocol, no driver);
//   door   the production client (our ODBC driver over unixODBC and FreeTDS)
//          through the door in the same process, as the tests run it: the
//          door's threads (the protocol and the stand-in's SQLite) count
//          against it, in time, CPU and memory;
//   apart  the same client with the door in a process of its own, as a store
//          PC reads its server: the client's own CPU and memory, the door's
//          beside them;
//   wine   the Windows build of this program (--wine PROGRAM) under Wine, in
//          mode apart, dialling the same door's process as apart does: only
//          the program differs (Wine's odbc32 hands its calls to the host's
//          unixODBC and FreeTDS; Tavik through the Windows MariaDB client and
//          Wine's sockets).
//
//   bench_door [N ...] [--rounds R] [--modes in,door,apart,wine] [--wine PROGRAM]
//              [--loop TRIPS,REQUEST,RESPONSE[,WORK]]
//       N orders (2000 and 20000 when absent); R rounds (1), each running the
//       modes one after the other, so the ratios compare neighbours in time;
//       the first mode is the floor of the ratios (in when absent: in, door,
//       apart). apart and wine of one N dial one door's process. --loop: in
//       each round after the syncs, the bare loop of round_trips.h by the
//       builds of apart and wine: TRIPS requests of REQUEST bytes answered by
//       RESPONSE bytes after WORK µs (0), from a server's process of this
//       build.
//
// Per sync: its time; its peak resident memory (the kernel's high-water mark,
// reset right before it, after the freed heap went back to the system, so the
// second sync's peak is not the first one's leftovers; the Windows build: its
// peak working set, see bench/memory.h); what was resident after it, and what
// of that was still live once the freed heap went back; the CPU of the main
// thread (the sync and the client, and in process the stand-in) and of the
// other threads (the door's, in the same process); dialling the door's
// process, that process's CPU and peak, and under Wine the CPU of the prefix's
// wineserver. Through the door in the same process also its requests by kind.
// Then the ratios to the floor of the same round, per sync and per engine
// call.
//
// The child processes are this program (`--child MODE N [PORT]`, `--serve
// N`, `--loop-child …` and `--loop-serve …`), which the benchmark starts
// itself. A child profiles one sync alone when
// VELMORA_PROFILE_SYNC is "first" or "second": under `perf record -D -1
// --control fifo:CTL,ACK` with VELMORA_PERF_CTL and VELMORA_PERF_ACK naming
// those fifos, or under `valgrind --tool=callgrind --instr-atstart=no` (see
// docs/benchmark.md). Not a test: it fails only when a sync reported a
// failure.

#include "cpu_time.h"
#include "memory.h"
#include "oneclick_run.h"
#include "round_trips.h"
#include "support/windows_zone.h"

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_START_INSTRUMENTATION
#define CALLGRIND_STOP_INSTRUMENTATION
#endif

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace velmora;
using namespace velmora::bench;

int fail(const QString& what) {
    std::fprintf(stderr, "bench_door: %s\n", what.toUtf8().constData());
    return 1;
}

QString loadAverage() {
    std::ifstream f("/proc/loadavg");
    std::string one;
    f >> one;
    return one.empty() ? QStringLiteral("?") : QString::fromStdString(one);
}

// Turns the profiler on around one sync (see the top comment): perf through
// its control fifo, callgrind through its client requests (nothing outside
// valgrind).
class ProfileWindow {
public:
    explicit ProfileWindow(const char* sync) {
        const char* wanted = std::getenv("VELMORA_PROFILE_SYNC");
        on_ = wanted && std::strcmp(wanted, sync) == 0;
        if (!on_) return;
        const char* ctl = std::getenv("VELMORA_PERF_CTL");
        const char* ack = std::getenv("VELMORA_PERF_ACK");
        if (ctl && ack) {
            ctl_.open(ctl);
            ack_.open(ack);
        }
        say("enable");
        CALLGRIND_START_INSTRUMENTATION;
    }
    ~ProfileWindow() {
        if (!on_) return;
        CALLGRIND_STOP_INSTRUMENTATION;
        say("disable");
    }
    ProfileWindow(const ProfileWindow&) = delete;
    ProfileWindow& operator=(const ProfileWindow&) = delete;

private:
    void say(const char* command) {
        if (!ctl_.is_open() || !ack_.is_open()) return;
        ctl_ << command << std::endl;
        std::string answer;
        std::getline(ack_, answer);
    }
    bool on_ = false;
    std::ofstream ctl_;
    std::ifstream ack_;
};

// In mode apart the parent measures what this process cannot: the door's
// process, and under Wine this process's peak, which Windows cannot start
// again (memory.h). It is told on standard output when a sync begins and
// when it has ended, and answers on standard input once it has read its
// figures.
void tellParent(const char* event, const char* sync) {
    std::printf("%s %s\n", event, sync);
    std::fflush(stdout);
    char answer[16];
    if (!std::fgets(answer, sizeof answer, stdin)) std::exit(fail(QStringLiteral("no parent")));
}

// One sync in a child, measured. `door` is the door in this process in mode
// door; `paced` in mode apart.
QJsonObject measuredSync(const char* which, const erpsync::SyncOptions& opts,
                         rig::LegacyStandIn* standin, rig::tds::Door* door, bool paced) {
    const bool trims = trimHeap();
    QJsonObject f;
    f[u"startMiB"] = residentMiB();
    if (paced) tellParent("sync", which);
    resetPeak();
    const double main0 = threadCpuSeconds(), all0 = processCpuSeconds();
    std::optional<Run> run;
    {
        ProfileWindow profile(which);
        run.emplace(runSync(opts, standin));
    }
    const double mainCpu = threadCpuSeconds() - main0;
    f[u"seconds"] = run->seconds;
    f[u"mainCpu"] = mainCpu;
    // Both clocks tick in their own steps: nothing else running reads as 0.
    f[u"otherCpu"] = std::max(0.0, processCpuSeconds() - all0 - mainCpu);
    f[u"peakMiB"] = peakSinceResetMiB();
    f[u"endMiB"] = residentMiB();
    if (paced) tellParent("synced", which);
    if (trims) {
        trimHeap();
        f[u"liveMiB"] = residentMiB();
    }
    f[u"statements"] = run->statements;
    QJsonArray stages;
    for (const StageFigures& s : run->stages) {
        stages.append(
            QJsonObject{{QStringLiteral("name"), s.name}, {QStringLiteral("seconds"), s.seconds}});
    }
    f[u"stages"] = stages;
    QJsonArray fails;
    for (const QString& line : run->report.fails) fails.append(line);
    for (const QString& line : run->problems) fails.append(line);
    f[u"fails"] = fails;
    f[u"clean"] = run->report.fails.isEmpty();
    if (door) {
        QJsonObject calls;
        QSet<QString> prepared;
        const char* const names[] = {"batch", "sp_executesql", "sp_prepare", "sp_prepexec",
                                     "sp_execute"};
        for (const auto& r : door->requests()) {
            const QString name = QString::fromLatin1(names[int(r.call)]);
            calls[name] = calls[name].toInt() + 1;
            if (r.call == rig::tds::Door::Call::PrepExec) prepared.insert(r.sql);
        }
        calls[u"distinct prepared texts"] = qsizetype(prepared.size());
        f[u"requests"] = calls;
        door->clearRequests();
    }
    std::fprintf(stderr, "  %s sync: %.2f s, peak %.1f MiB\n", which, run->seconds,
                 f[u"peakMiB"].toDouble());
    return f;
}

// `--child MODE N [PORT]`: the two syncs of one mode; their figures as one
// line of JSON on stdout.
int child(const QString& mode, int n, quint16 doorPort) {
    auto tavik = syncTavikStore();
    if (!tavik) return fail(tavik.error().text());
    std::shared_ptr<rig::LegacyStandIn> standin;
    if (mode != u"apart") {
        auto built = syntheticSyncStore(n);
        if (!built) return fail(built.error().text());
        standin = *built;
    }
    std::optional<rig::LegacyStandIn::Installation> inProcess;
    std::optional<rig::LegacyStandIn::DoorInstallation> door;
    erpsync::SyncOptions opts = syncOptions(**tavik, QStringLiteral("legacy.bench"), 1433);
    if (mode == u"in") {
        inProcess.emplace(standin);
    } else if (mode == u"door") {
        door.emplace(*standin);
        if (!door->status()) return fail(door->status().error().text());
    } else {
        // The production connector, dialling the door's process as a store
        // dials its server.
        opts = syncOptions(**tavik, QStringLiteral("127.0.0.1"), doorPort);
    }
    rig::tds::Door* doorInProcess = door ? &door->door() : nullptr;
    const bool paced = mode == u"apart";
    std::fprintf(stderr, "bench_door: %s, %d orders\n", qPrintable(mode), n);
    QJsonObject out;
    out[u"first"] = measuredSync("first", opts, standin.get(), doorInProcess, paced);
    out[u"second"] = measuredSync("second", opts, standin.get(), doorInProcess, paced);
    std::printf("%s\n", QJsonDocument(out).toJson(QJsonDocument::Compact).constData());
    return 0;
}

// Returns once standard input closes, calling `tick` every second until then.
void untilInputCloses(const std::function<void()>& tick) {
    std::atomic<bool> closed{false};
    std::thread input([&closed] {
        while (std::fgetc(stdin) != EOF) {
        }
        closed = true;
    });
    while (!closed) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        tick();
    }
    input.join();
}

// `--serve N`: the store of N orders behind a door of its own; prints the
// port, serves until its input closes. What the stand-in and the door log of
// each statement is forgotten every second, so it does not grow over the run.
int serve(int n) {
    auto standin = syntheticSyncStore(n);
    if (!standin) return fail(standin.error().text());
    auto door = (*standin)->openDoor();
    if (!door) return fail(door.error().text());
    std::printf("%d\n", int((*door)->port()));
    std::fflush(stdout);
    untilInputCloses([&] {
        (*standin)->clearLog();
        (*door)->clearRequests();
    });
    return 0;
}

// `--loop-serve REQUEST RESPONSE WORK`: the server of the bare loop
// (round_trips.h), WORK µs per reply; prints the port, serves until its input
// closes.
int loopServe(std::size_t request, std::size_t response, std::chrono::microseconds work) {
    int port = 0;
    const roundtrips::Socket listener =
        roundtrips::startSockets() ? roundtrips::listenOnLoopback(port) : roundtrips::kNone;
    if (listener == roundtrips::kNone) return fail(QStringLiteral("no socket to listen on"));
    std::printf("%d\n", port);
    std::fflush(stdout);
    // Blocked in accept when the input closes: it ends with the process.
    std::thread([=] { roundtrips::serve(listener, request, response, work); }).detach();
    untilInputCloses([] {});
    return 0;
}

// `--loop-child PORT TRIPS REQUEST RESPONSE`: the bare loop against the
// server at PORT, paced as a sync of mode apart; its figures as one line of
// JSON on stdout.
int loopChild(int port, long trips, std::size_t request, std::size_t response) {
    const roundtrips::Socket s =
        roundtrips::startSockets() ? roundtrips::connectToLoopback(port) : roundtrips::kNone;
    if (s == roundtrips::kNone) return fail(QStringLiteral("the loop's server did not answer"));
    tellParent("sync", "loop");
    const double main0 = threadCpuSeconds();
    QElapsedTimer t;
    t.start();
    const bool done = roundtrips::roundTrips(s, trips, request, response);
    const double seconds = double(t.nsecsElapsed()) / 1e9;
    const double mainCpu = threadCpuSeconds() - main0;
    tellParent("synced", "loop");
    roundtrips::closeSocket(s);
    if (!done) return fail(QStringLiteral("the loop's connection failed"));
    const QJsonObject f{{QStringLiteral("seconds"), seconds},
                        {QStringLiteral("microsPerTrip"), seconds / double(trips) * 1e6},
                        {QStringLiteral("mainCpu"), mainCpu}};
    std::printf("%s\n", QJsonDocument(QJsonObject{{QStringLiteral("loop"), f}})
                            .toJson(QJsonDocument::Compact)
                            .constData());
    return 0;
}

// ---- The benchmark itself ----

// A server this program starts for its children (`--serve N` or
// `--loop-serve …`): it prints its port and ends when its input closes.
struct ServerProcess {
    QProcess process;
    quint16 port = 0;

    ServerProcess() = default;
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;
    ~ServerProcess() {
        process.closeWriteChannel();
        process.waitForFinished(-1);
    }
    int pid() const { return int(process.processId()); }
};

std::unique_ptr<ServerProcess> startServer(const QStringList& args) {
    auto server = std::make_unique<ServerProcess>();
    server->process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server->process.start(QCoreApplication::applicationFilePath(), args);
    while (!server->process.canReadLine()) {
        if (!server->process.waitForReadyRead(-1)) return nullptr;
    }
    server->port = quint16(server->process.readLine().trimmed().toUInt());
    if (server->port == 0) return nullptr;
    return server;
}

// The wineserver of the prefix in WINEPREFIX, which serves the Windows
// program's system calls in a process of its own; 0 when there is none.
int wineServer() {
    const QByteArray prefix = qgetenv("WINEPREFIX");
    if (prefix.isEmpty()) return 0;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        const int pid = entry.toInt();
        QFile comm(QStringLiteral("/proc/%1/comm").arg(entry));
        if (pid <= 0 || !comm.open(QIODevice::ReadOnly) || !comm.readAll().startsWith("wineserver"))
            continue;
        QFile environment(QStringLiteral("/proc/%1/environ").arg(entry));
        if (environment.open(QIODevice::ReadOnly) &&
            environment.readAll().split('\0').contains("WINEPREFIX=" + prefix)) {
            return pid;
        }
    }
    return 0;
}

// A child's figures: its last line of output. With `server` the child is
// paced (tellParent): at the start of each sync its peak and the server's are
// reset, at its end the server's CPU and peak, the child's peak as the kernel
// saw it and, `underWine`, the wineserver's CPU join that sync's figures.
std::optional<QJsonObject> runChild(const QString& program, const QStringList& args,
                                    const ServerProcess* server, bool underWine) {
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(program, args);
    std::map<QString, QJsonObject> outside;
    double serverCpu0 = 0, wineCpu0 = 0;
    int wine = 0;
    QByteArray last;
    for (;;) {
        if (!p.canReadLine() && !p.waitForReadyRead(-1)) break;
        while (p.canReadLine()) {
            // Under Wine the lines end in CR LF.
            const QByteArray line = p.readLine().trimmed();
            const QList<QByteArray> words = line.split(' ');
            if (server && words.size() == 2 && words[0] == "sync") {
                resetPeak(int(p.processId()));
                resetPeak(server->pid());
                if (underWine && !wine) wine = wineServer();
                serverCpu0 = processCpuSeconds(server->pid());
                wineCpu0 = wine ? processCpuSeconds(wine) : 0;
                p.write("\n");
            } else if (server && words.size() == 2 && words[0] == "synced") {
                QJsonObject& f = outside[QString::fromLatin1(words[1])];
                f[u"kernelPeakMiB"] = peakSinceResetMiB(int(p.processId()));
                f[u"doorCpu"] = processCpuSeconds(server->pid()) - serverCpu0;
                f[u"doorPeakMiB"] = peakSinceResetMiB(server->pid());
                if (wine) f[u"wineServerCpu"] = processCpuSeconds(wine) - wineCpu0;
                p.write("\n");
            } else if (!line.isEmpty()) {
                last = line;
            }
        }
    }
    p.waitForFinished(-1);
    if (const QByteArray rest = p.readAll().trimmed(); !rest.isEmpty()) last = rest;
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) return std::nullopt;
    const QJsonDocument doc = QJsonDocument::fromJson(last);
    if (!doc.isObject()) return std::nullopt;
    QJsonObject out = doc.object();
    for (const auto& [sync, figures] : outside) {
        QJsonObject f = out[sync].toObject();
        for (auto it = figures.begin(); it != figures.end(); ++it) f[it.key()] = it.value();
        out[sync] = f;
    }
    return out;
}

// Runs this program's build of `mode` with `args`: the Windows build under
// Wine for wine, else this one; paced by `server` where it dials one.
std::optional<QJsonObject> runBuild(const QString& mode, const QStringList& args,
                                    const ServerProcess* server, const QString& windowsProgram) {
    if (mode == u"wine") {
        return runChild(QStringLiteral("wine"), QStringList{windowsProgram} + args, server, true);
    }
    return runChild(QCoreApplication::applicationFilePath(), args, server, false);
}

std::optional<QJsonObject> runMode(const QString& mode, int n, const ServerProcess* door,
                                   const QString& windowsProgram) {
    const bool dials = mode == u"apart" || mode == u"wine";
    QStringList args{QStringLiteral("--child"), dials ? QStringLiteral("apart") : mode,
                     QString::number(n)};
    if (dials) args << QString::number(door->port);
    return runBuild(mode, args, dials ? door : nullptr, windowsProgram);
}

// The bare loop (round_trips.h): its round trips and their sizes.
struct Loop {
    long trips = 0;
    long request = 0, response = 0;
    long work = 0;  // µs the server works on each request
};

struct Round {
    QString loadBefore, loadAfter;
    // "in", "door", "apart", "wine": each one's figures by sync ("first",
    // "second") and the bare loop's ("loop").
    std::map<QString, QJsonObject> modes;
};

QString ratio(double a, double b) {
    return b > 0 && a >= 0 ? QString::asprintf("%.2f×", a / b) : QStringLiteral("–");
}

const char* title(const QString& mode) {
    return mode == u"in"      ? "in process"
           : mode == u"door"  ? "door"
           : mode == u"apart" ? "apart"
                              : "Windows/Wine";
}

// The heading of a table: a column per mode, and its ratio to the floor (the
// first).
void printModes(const QStringList& modes) {
    for (const QString& m : modes) {
        std::printf(" %12s", title(m));
        if (m != modes.front()) std::printf(" %10s", qPrintable(m + u'/' + modes.front()));
    }
}

struct Line {
    const char* title;
    const char* key;
    bool compared;
};

// The lines of `part` ("first", "second", "loop") that some mode has.
void printLines(const Round& r, const QStringList& modes, const char* part,
                std::span<const Line> lines) {
    // Absent: -1.
    const auto figure = [&](const QString& mode, const char* key) {
        const auto it = r.modes.find(mode);
        if (it == r.modes.end()) return -1.0;
        const QJsonValue v = it->second[QLatin1String(part)][QLatin1String(key)];
        return v.isUndefined() ? -1.0 : v.toDouble();
    };
    for (const Line& l : lines) {
        if (std::none_of(modes.begin(), modes.end(),
                         [&](const QString& m) { return figure(m, l.key) >= 0; })) {
            continue;
        }
        std::printf("  %-24s", l.title);
        const double floor = figure(modes.front(), l.key);
        for (const QString& m : modes) {
            const double v = figure(m, l.key);
            // The dash is one column of three bytes.
            if (v >= 0) {
                std::printf(" %12.2f", v);
            } else {
                std::printf(" %14s", "–");
            }
            if (m != modes.front()) {
                std::printf(" %10s", l.compared ? qPrintable(ratio(v, floor)) : "");
            }
        }
        std::printf("\n");
    }
}

// The modes of `modes` that dial a server's process: those the bare loop runs.
QStringList dialling(const QStringList& modes) {
    QStringList out;
    for (const QString& m : modes) {
        if (m == u"apart" || m == u"wine") out << m;
    }
    return out;
}

void printRound(int n, int index, int rounds, const Round& r, const QStringList& modes,
                const Loop& loop) {
    std::printf("\n%d orders, round %d of %d; load average %s before, %s after\n", n, index, rounds,
                qPrintable(r.loadBefore), qPrintable(r.loadAfter));
    const QString& floorMode = modes.front();
    std::printf("%-26s", "");
    printModes(modes);
    std::printf("\n");
    const Line lines[] = {
        {"time, s", "seconds", true},
        {"peak resident, MiB", "peakMiB", true},
        {"  as the kernel saw it", "kernelPeakMiB", true},
        {"resident before, MiB", "startMiB", false},
        {"resident after, MiB", "endMiB", true},
        {"still live after, MiB", "liveMiB", true},
        {"CPU main thread, s", "mainCpu", true},
        {"CPU other threads, s", "otherCpu", false},
        {"CPU door's process, s", "doorCpu", false},
        {"peak door's process, MiB", "doorPeakMiB", false},
        {"CPU wineserver, s", "wineServerCpu", false},
    };
    for (const char* sync : {"first", "second"}) {
        std::printf("%s sync\n", sync);
        printLines(r, modes, sync, lines);
    }
    // Per engine call, both syncs.
    for (const char* sync : {"first", "second"}) {
        std::printf("%s sync by engine call, s:\n  %-26s", sync, "");
        printModes(modes);
        std::printf("\n");
        const auto stagesOf = [&](const QString& mode) {
            std::map<QString, double> out;
            const auto it = r.modes.find(mode);
            if (it == r.modes.end()) return out;
            for (const QJsonValue& s : it->second[QLatin1String(sync)][u"stages"].toArray()) {
                out[s[u"name"].toString()] = s[u"seconds"].toDouble();
            }
            return out;
        };
        const auto floor = stagesOf(floorMode);
        std::map<QString, std::map<QString, double>> byMode;
        for (const QString& m : modes) byMode[m] = stagesOf(m);
        const auto it = r.modes.find(floorMode);
        if (it == r.modes.end()) continue;
        for (const QJsonValue& s : it->second[QLatin1String(sync)][u"stages"].toArray()) {
            const QString name = s[u"name"].toString();
            std::printf("  %-26s", qPrintable(name));
            for (const QString& m : modes) {
                const double sec = byMode[m].count(name) ? byMode[m][name] : -1;
                std::printf(" %12.3f", sec);
                if (m != floorMode) {
                    std::printf(" %10s",
                                floor.count(name) ? qPrintable(ratio(sec, floor.at(name))) : "–");
                }
            }
            std::printf("\n");
        }
    }
    if (loop.trips > 0) {
        std::printf(
            "bare loop: %ld round trips of %ld and %ld bytes (one send, recv until the reply "
            "is in), the server a process of the Linux build in the door's place, %ld µs of "
            "work per reply\n%-26s",
            loop.trips, loop.request, loop.response, loop.work, "");
        printModes(dialling(modes));
        std::printf("\n");
        const Line loopLines[] = {
            {"time, s", "seconds", true},
            {"per round trip, µs", "microsPerTrip", true},
            {"CPU main thread, s", "mainCpu", true},
            {"CPU server's process, s", "doorCpu", false},
            {"CPU wineserver, s", "wineServerCpu", false},
        };
        printLines(r, dialling(modes), "loop", loopLines);
    }
    if (const auto door = r.modes.find(QStringLiteral("door")); door != r.modes.end()) {
        for (const char* sync : {"first", "second"}) {
            std::printf("requests through the door, %s sync:", sync);
            const QJsonObject calls = door->second[QLatin1String(sync)][u"requests"].toObject();
            for (auto c = calls.begin(); c != calls.end(); ++c) {
                std::printf(" %s %d;", qPrintable(c.key()), c.value().toInt());
            }
            std::printf("\n");
        }
    }
    for (const auto& [mode, figures] : r.modes) {
        for (const char* sync : {"first", "second"}) {
            for (const QJsonValue& line : figures[QLatin1String(sync)][u"fails"].toArray()) {
                std::printf("%s, %s sync: %s\n", qPrintable(mode), sync,
                            line.toString().toUtf8().constData());
            }
        }
    }
}

int benchmark(const std::vector<int>& sizes, int rounds, const QStringList& modes,
              const QString& windowsProgram, const Loop& loop) {
    bool clean = true;
    std::unique_ptr<ServerProcess> loopServer;
    if (loop.trips > 0) {
        loopServer = startServer({QStringLiteral("--loop-serve"), QString::number(loop.request),
                                  QString::number(loop.response), QString::number(loop.work)});
        if (!loopServer) return fail(QStringLiteral("the loop's server did not start"));
    }
    std::vector<std::pair<int, std::vector<Round>>> all;
    for (int n : sizes) {
        // One door's process for every round of this N: apart and wine dial
        // the same one, so that only the program differs.
        std::unique_ptr<ServerProcess> door;
        if (!dialling(modes).isEmpty()) {
            door = startServer({QStringLiteral("--serve"), QString::number(n)});
            if (!door) return fail(QStringLiteral("the door of %1 orders did not start").arg(n));
        }
        std::vector<Round> done;
        for (int i = 0; i < rounds; ++i) {
            Round r;
            r.loadBefore = loadAverage();
            for (const QString& m : modes) {
                auto figures = runMode(m, n, door.get(), windowsProgram);
                if (!figures)
                    return fail(QStringLiteral("the %1 run of %2 orders failed").arg(m).arg(n));
                clean = clean && (*figures)[u"first"][u"clean"].toBool() &&
                        (*figures)[u"second"][u"clean"].toBool();
                r.modes[m] = *figures;
            }
            // The bare loop right after the syncs, by the same builds.
            for (const QString& m : loopServer ? dialling(modes) : QStringList{}) {
                const auto figures =
                    runBuild(m,
                             {QStringLiteral("--loop-child"), QString::number(loopServer->port),
                              QString::number(loop.trips), QString::number(loop.request),
                              QString::number(loop.response)},
                             loopServer.get(), windowsProgram);
                if (!figures) return fail(QStringLiteral("the %1 loop failed").arg(m));
                r.modes[m][u"loop"] = (*figures)[u"loop"];
            }
            r.loadAfter = loadAverage();
            printRound(n, i + 1, rounds, r, modes, loop);
            std::fflush(stdout);
            done.push_back(std::move(r));
        }
        all.emplace_back(n, std::move(done));
    }
    // The ratios of every round together, for the record.
    const QString& floorMode = modes.front();
    std::printf(
        "\nsummary (per round: first sync time, second sync time, first sync peak; "
        "against %s)\n",
        title(floorMode));
    const auto of = [](const Round& r, const QString& mode, const char* part, const char* key) {
        return r.modes.at(mode)[QLatin1String(part)][QLatin1String(key)].toDouble();
    };
    for (const auto& [n, done] : all) {
        for (const QString& m : modes) {
            if (m == floorMode) continue;
            std::printf("  %6d orders, %-5s", n, qPrintable(m));
            for (const Round& r : done) {
                std::printf("  %s %s %s",
                            qPrintable(ratio(of(r, m, "first", "seconds"),
                                             of(r, floorMode, "first", "seconds"))),
                            qPrintable(ratio(of(r, m, "second", "seconds"),
                                             of(r, floorMode, "second", "seconds"))),
                            qPrintable(ratio(of(r, m, "first", "peakMiB"),
                                             of(r, floorMode, "first", "peakMiB"))));
            }
            std::printf("\n");
        }
    }
    if (loopServer && dialling(modes).size() == 2) {
        std::printf("  bare loop, wine/apart per round:");
        for (const auto& [n, done] : all) {
            for (const Round& r : done) {
                std::printf(" %s",
                            qPrintable(ratio(of(r, QStringLiteral("wine"), "loop", "seconds"),
                                             of(r, QStringLiteral("apart"), "loop", "seconds"))));
            }
        }
        std::printf("\n");
    }
    if (floorMode == u"in" && modes.contains(u"door")) {
        std::printf(
            "targets: door/in at most 1.15× (first sync) and 1.4× (second sync); "
            "peak of a 20,000-order sync through the door below 300 MiB\n");
    }
    if (floorMode == u"apart" && modes.contains(u"wine")) {
        std::printf(
            "target: wine/apart (the Windows build against the Linux build) at most 1.5×\n");
    }
    return clean ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    velmora::testing::useWindowsZone();
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.value(0) == u"--child") {
        return child(args.value(1), args.value(2).toInt(), quint16(args.value(3).toUInt()));
    }
    if (args.value(0) == u"--serve") return serve(args.value(1).toInt());
    if (args.value(0) == u"--loop-serve") {
        return loopServe(args.value(1).toULong(), args.value(2).toULong(),
                         std::chrono::microseconds(args.value(3).toLong()));
    }
    if (args.value(0) == u"--loop-child") {
        return loopChild(args.value(1).toInt(), args.value(2).toLong(), args.value(3).toULong(),
                         args.value(4).toULong());
    }

    std::vector<int> sizes;
    int rounds = 1;
    QStringList modes{QStringLiteral("in"), QStringLiteral("door"), QStringLiteral("apart")};
    QString windowsProgram;
    Loop loop;
    const QString usage = QStringLiteral(
        "usage: bench_door [N ...] [--rounds R] [--modes in,door,apart,wine] [--wine PROGRAM] "
        "[--loop TRIPS,REQUEST,RESPONSE[,WORK]]");
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] == u"--rounds" && i + 1 < args.size()) {
            rounds = args[++i].toInt();
        } else if (args[i] == u"--modes" && i + 1 < args.size()) {
            modes = args[++i].split(u',');
        } else if (args[i] == u"--wine" && i + 1 < args.size()) {
            windowsProgram = args[++i];
        } else if (args[i] == u"--loop" && i + 1 < args.size()) {
            const QStringList v = args[++i].split(u',');
            loop = {v.value(0).toLong(), v.value(1).toLong(), v.value(2).toLong(),
                    v.value(3).toLong()};
            if (v.size() < 3 || v.size() > 4 || loop.trips <= 0 || loop.request <= 0 ||
                loop.response <= 0 || loop.work < 0) {
                return fail(usage);
            }
        } else if (const int n = args[i].toInt(); n > 0) {
            sizes.push_back(n);
        } else {
            return fail(usage);
        }
    }
    for (const QString& m : modes) {
        if (m != u"in" && m != u"door" && m != u"apart" && m != u"wine") return fail(usage);
    }
    if (rounds <= 0 || modes.isEmpty() || modes.removeDuplicates() > 0 ||
        (modes.contains(u"wine") && windowsProgram.isEmpty()) ||
        (loop.trips > 0 && dialling(modes).isEmpty())) {
        return fail(usage);
    }
    if (sizes.empty()) sizes = {2000, 20000};
    return benchmark(sizes, rounds, modes, windowsProgram, loop);
}
