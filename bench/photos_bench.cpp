// Benchmark of the photo scanner and the photo index, each against the floor
// of what its work costs on this machine, measured in the same run:
//   - ScanOrderDir of one order (200 originals of 3 MB with previews and small
//     images, digest on, warm cache) against `md5sum` of the same originals;
//   - LoadPhotos + MergePhotos (1,000 incoming, half of them known) +
//     SavePhotos of a 200,000-record index against `cp` + `sync` of that file,
//     and the peak memory of that round trip against the file's size;
//   - a batch import (ExecuteOrders) of orders of 20 photos into that index,
//     per order, against the same batch into an empty index (needs the test
//     database: source build/testdb/env).
// Each figure but the batch's is the median of three runs.
//
//   bench_photos [originals] [records] [orders]

#include "memory.h"
#include "photo/importer/batch.h"
#include "photo/index/photolists.h"
#include "photo/index/photosjson.h"
#include "photo/scanner/phototree.h"
#include "photo/scanner/scanner.h"
#include "support/mariadb.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

using namespace velmora;
namespace fs = std::filesystem;

namespace {

double medianOf3(const std::function<void()>& run, const std::function<void()>& setup = {}) {
    std::vector<double> secs;
    for (int i = 0; i < 3; ++i) {
        if (setup) setup();
        QElapsedTimer t;
        t.start();
        run();
        secs.push_back(double(t.nsecsElapsed()) / 1e9);
    }
    std::sort(secs.begin(), secs.end());
    return secs[1];
}

void runOrDie(const QString& program, const QStringList& args) {
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start(program, args);
    if (!p.waitForFinished(-1) || p.exitCode() != 0) {
        std::fprintf(stderr, "%s failed\n", qPrintable(program));
        std::exit(1);
    }
}

// CPU seconds (user + system) of this process, or of its finished children.
double cpuSeconds(int who) {
    rusage ru{};
    getrusage(who, &ru);
    return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
           double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

void writeFile(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

void benchScan(int originals) {
    QTemporaryDir root(QDir::currentPath() + "/bench-photos-XXXXXX");
    const fs::path order = fs::path(root.path().toStdString()) / "ET230529013";
    std::mt19937 rng(1);
    std::string original(3 * 1000 * 1000, '\0');
    for (char& c : original) c = char(rng());
    const std::string header = velmora::testing::jpegHeader(6000, 4000, 30000);
    std::copy(header.begin(), header.end(), original.begin());
    QStringList originalsList;
    for (int i = 0; i < originals; ++i) {
        const std::string round = "第" + std::to_string(1 + i % 4) + "次";
        char index[16];
        std::snprintf(index, sizeof index, "%04d", i);
        original[header.size() + 1] = char(i);  // every file its own digest
        const fs::path o = order / round / ("Original_IMG_" + std::string(index) + ".jpg");
        writeFile(o, original);
        writeFile(order / round / "Preview" / ("Preview_IMG_" + std::string(index) + ".jpg"),
                  original.substr(0, 300000));
        writeFile(order / round / "Small" / ("Small_IMG_" + std::string(index) + ".jpg"),
                  original.substr(0, 30000));
        originalsList << QString::fromStdString(o.string());
    }
    const double bytes = double(originals) * double(original.size());
    runOrDie("md5sum", originalsList);  // warm the cache

    int complete = 0;
    const double scan = medianOf3([&] {
        auto res = photo::scanner::ScanOrderDir(root.path(), "ET230529013", {});
        if (!res) std::exit(1);
        complete = res->Complete;
    });
    const double md5sum = medianOf3([&] { runOrDie("md5sum", originalsList); });
    std::printf("scan of %d originals (%d complete), %.0f MB:\n", originals, complete, bytes / 1e6);
    std::printf("  ScanOrderDir  %7.3f s  %6.0f MB/s\n", scan, bytes / scan / 1e6);
    std::printf("  md5sum        %7.3f s  %6.0f MB/s\n", md5sum, bytes / md5sum / 1e6);
    std::printf("  throughput ratio ScanOrderDir / md5sum: %.2f (target >= 0.9)\n", md5sum / scan);
}

void benchIndex(const QString& self, int records) {
    using namespace photo::photosjson;
    QTemporaryDir dir(QDir::currentPath() + "/bench-index-XXXXXX");
    const QString path = dir.path() + "/photos.json";
    const QString pristine = dir.path() + "/pristine.json";
    const QString copy = dir.path() + "/copy.json";
    // Written by a child, so that this process's peak memory is the import's.
    runOrDie(self, {"write-index", pristine, QString::number(records)});
    QList<PhotoMeta> incoming = velmora::testing::makePhotos(500, "cccccccc");
    for (PhotoMeta& p : incoming) p.OrderLineID = "new-line";
    incoming += velmora::testing::makePhotos(500, "aaaaaaaa", records - 500);
    const qint64 size = QFileInfo(pristine).size();
    const double residentBefore = bench::residentMiB();
    const bool peakReset = bench::resetPeak();

    int added = 0, dups = 0;
    const double cpuBefore = cpuSeconds(RUSAGE_SELF);
    QElapsedTimer part;
    double loadS = 0, mergeS = 0, saveS = 0;
    const double ours = medianOf3(
        [&] {
            part.start();
            auto loaded = LoadPhotos(path);
            if (!loaded) std::exit(1);
            loadS = double(part.nsecsElapsed()) / 1e9;
            part.start();
            const MergeResult m = MergePhotos(std::move(*loaded), incoming);
            mergeS = double(part.nsecsElapsed()) / 1e9;
            added = m.Added;
            dups = m.Duplicates;
            part.start();
            if (!SavePhotos(path, m.Photos)) std::exit(1);
            saveS = double(part.nsecsElapsed()) / 1e9;
        },
        [&] {
            QFile::remove(path);
            QFile::copy(pristine, path);
        });
    const double oursCpu = (cpuSeconds(RUSAGE_SELF) - cpuBefore) / 3;
    const double peak = peakReset ? bench::peakSinceResetMiB() : double(bench::peakKiB()) / 1024;
    const double childCpuBefore = cpuSeconds(RUSAGE_CHILDREN);
    const double floor = medianOf3(
        [&] {
            runOrDie("cp", {pristine, copy});
            runOrDie("sync", {copy});
        },
        [&] { QFile::remove(copy); });
    std::printf("index of %d records, %.0f MB (+%d added, %d duplicates):\n", records,
                double(size) / 1e6, added, dups);
    std::printf("  load + merge + save  %7.3f s  (last run: load %.3f, merge %.3f, save %.3f)\n",
                ours, loadS, mergeS, saveS);
    std::printf("  cp + sync            %7.3f s\n", floor);
    const double floorCpu = (cpuSeconds(RUSAGE_CHILDREN) - childCpuBefore) / 3;
    std::printf("  time ratio: %.2f (target <= 3)\n", ours / floor);
    std::printf("  CPU per run: %.3f s against %.3f s\n", oursCpu, floorCpu);
    std::printf(
        "  peak memory %.0f MiB (%.0f MiB resident before loading): %.2f x the file (target <= "
        "2)\n",
        peak, residentBefore, peak * 1024 * 1024 / double(size));

    // The same records as the photo server may leave them, in a layout of its
    // own: the save copies each as a range of its own.
    const QString server = dir.path() + "/server.json";
    {
        QFile in(pristine), out(server);
        if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly)) std::exit(1);
        out.write(in.readAll().replace("},\n  {", "},\n {"));
    }
    const double theirs = medianOf3(
        [&] {
            auto loaded = LoadPhotos(path);
            if (!loaded) std::exit(1);
            if (!SavePhotos(path, MergePhotos(std::move(*loaded), incoming).Photos)) std::exit(1);
        },
        [&] {
            QFile::remove(path);
            QFile::copy(server, path);
        });
    std::printf("  in the server's own layout %7.3f s: time ratio %.2f\n", theirs, theirs / floor);
}

// `orders` orders of the store, each with a line and a product and 20
// complete photos in one round folder under `root`.
core::Status buildBatchStore(velmora::testing::TavikDb& db, const fs::path& root, int orders) {
    const std::string header = velmora::testing::jpegHeader(6000, 4000);
    QString script;
    for (int o = 0; o < orders; ++o) {
        const qint64 order = 5000 + o;
        const QString no = QStringLiteral("ET24%1").arg(o, 7, 10, QChar(u'0'));
        script += QStringLiteral(
                      "INSERT INTO biz_order (id, tenant_id, order_no) VALUES (%1, 7, '%2');\n"
                      "INSERT INTO biz_order_line (id, tenant_id, order_id, sort) VALUES (%3, 7, "
                      "%1, 0);\n"
                      "INSERT INTO biz_order_line_product (id, tenant_id, order_id, "
                      "order_line_id, order_line_product_uid, product_name, sort) VALUES (%4, 7, "
                      "%1, %3, 'uid-album', '十寸相册', 1);\n")
                      .arg(order)
                      .arg(no)
                      .arg(order * 10)
                      .arg(order * 10 + 1);
        const fs::path round = root / no.toStdString() / "第1次";
        for (int i = 0; i < 20; ++i) {
            char index[16];
            std::snprintf(index, sizeof index, "%04d", i);
            std::string original = header + std::string(20000, char('a' + i));
            original += no.toStdString();
            writeFile(round / ("Original_IMG_" + std::string(index) + ".jpg"), original);
            writeFile(round / "Preview" / ("Preview_IMG_" + std::string(index) + ".jpg"), "p");
            writeFile(round / "Small" / ("Small_IMG_" + std::string(index) + ".jpg"), "s");
        }
    }
    return velmora::testing::execScript(db.admin(), script);
}

// Seconds per order of one batch of every order under `root` into the index
// at `path`; false when an order failed.
bool batchPerOrder(velmora::testing::TavikDb& db, const fs::path& root, const QString& path,
                   int orders, double& perOrder) {
    photo::importer::Options o;
    o.DBHost = db.server().host;
    o.DBPort = db.server().port;
    o.DBUser = db.server().user;
    o.DBPassword = db.server().password;
    o.DBName = db.name();
    o.TenantID = 7;
    o.OriginalRoot = root;
    o.PhotosJSONPath = path.toStdString();
    QStringList numbers;
    for (int i = 0; i < orders; ++i) numbers << QStringLiteral("ET24%1").arg(i, 7, 10, QChar(u'0'));
    QElapsedTimer t;
    t.start();
    const auto r = photo::importer::ExecuteOrders(o, numbers, [](const QString&) {});
    perOrder = double(t.nsecsElapsed()) / 1e9 / orders;
    return r.OK == orders;
}

void benchBatch(const QString& self, int records, int orders) {
    if (!velmora::testing::testServer()) {
        std::printf("batch: skipped, no test database (source build/testdb/env)\n");
        return;
    }
    QTemporaryDir dir(QDir::currentPath() + "/bench-batch-XXXXXX");
    const QString pristine = dir.path() + "/pristine.json";
    runOrDie(self, {"write-index", pristine, QString::number(records)});
    double perOrder[2] = {0, 0};
    for (int big = 0; big < 2; ++big) {
        auto db = velmora::testing::TavikDb::create();
        if (!db) {
            std::fprintf(stderr, "%s\n", qPrintable(db.error().text()));
            std::exit(1);
        }
        const fs::path root =
            fs::path(dir.path().toStdString()) / ("originals" + std::to_string(big));
        if (auto st = buildBatchStore(**db, root, orders); !st) {
            std::fprintf(stderr, "%s\n", qPrintable(st.error().text()));
            std::exit(1);
        }
        const QString path = dir.path() + QStringLiteral("/server%1/photos.json").arg(big);
        QDir().mkpath(QFileInfo(path).path());
        if (big) QFile::copy(pristine, path);
        if (!batchPerOrder(**db, root, path, orders, perOrder[big])) {
            std::fprintf(stderr, "batch: an order failed\n");
            std::exit(1);
        }
    }
    std::printf("batch of %d orders of 20 photos:\n", orders);
    std::printf("  into an empty index         %7.3f s per order\n", perOrder[0]);
    std::printf("  into a %d-record index  %7.3f s per order (target <= 1.5)\n", records,
                perOrder[1]);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc == 4 && std::string(argv[1]) == "write-index") {
        const auto photos = velmora::testing::makePhotos(std::atoi(argv[3]), "aaaaaaaa");
        return photo::photosjson::SavePhotos(QString::fromLocal8Bit(argv[2]), photos) ? 0 : 1;
    }
    const int originals = argc > 1 ? std::atoi(argv[1]) : 200;
    const int records = argc > 2 ? std::atoi(argv[2]) : 200000;
    const int orders = argc > 3 ? std::atoi(argv[3]) : 10;
    benchScan(originals);
    benchIndex(QCoreApplication::applicationFilePath(), records);
    benchBatch(QCoreApplication::applicationFilePath(), records, orders);
    return 0;
}
