#include "demo/sample_photos.h"

#include "core/fspath.h"
#include "core/gofmt.h"

#include <QColor>
#include <QFile>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace velmora::demo {

namespace fs = std::filesystem;

namespace {

core::Status writeFile(const fs::path& path, const QByteArray& bytes) {
    VTRY(makeFolder(path.parent_path()));
    QFile f(core::pathString(path));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size()) {
        return core::fail(core::gofmt("写入 %s 失败: %s", core::pathString(path), f.errorString()));
    }
    return {};
}

// A picture of its own per photo, so the photo server's previews tell the
// photos apart.
core::Status writeJpeg(const fs::path& path, int width, int hue) {
    VTRY(makeFolder(path.parent_path()));
    QImage image(width, width * 2 / 3, QImage::Format_RGB32);
    QLinearGradient sky(0, 0, 0, image.height());
    sky.setColorAt(0, QColor::fromHsv(hue % 360, 90, 250));
    sky.setColorAt(1, QColor::fromHsv((hue + 40) % 360, 200, 150));
    QPainter p(&image);
    p.fillRect(image.rect(), sky);
    p.setBrush(QColor::fromHsv((hue + 180) % 360, 160, 230));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPoint(image.width() / 3, image.height() / 2), image.height() / 4,
                  image.height() / 4);
    p.end();
    if (!image.save(core::pathString(path), "JPEG", 85)) {
        return core::fail(core::gofmt("写入图片 %s 失败", core::pathString(path)));
    }
    return {};
}

struct PhotoRound {
    const char* order;
    const char* round;
    std::vector<int> photos;
    // Photos whose small image the studio never exported.
    std::vector<int> withoutSmall = {};
};

// The three files of photo `index` in `round`, as the studio's export writes
// them.
core::Status writeTrio(const fs::path& round, int index, int hue, bool small) {
    const std::string n = (index < 10 ? "000" : "00") + std::to_string(index);
    VTRY(writeJpeg(round / ("Original_IMG_" + n + ".jpg"), 240, hue));
    VTRY(writeJpeg(round / "Preview" / ("Preview_IMG_" + n + ".jpg"), 120, hue));
    if (small) VTRY(writeJpeg(round / "Small" / ("Small_IMG_" + n + ".jpg"), 60, hue));
    return {};
}

core::Status writeRounds(const fs::path& root, const std::vector<PhotoRound>& rounds) {
    int hue = 0;
    for (const PhotoRound& r : rounds) {
        // The names are UTF-8 texts, made paths as the file system spells
        // them (UTF-16 on Windows).
        const fs::path folder = root / core::toPath(QString::fromUtf8(r.order)) /
                                core::toPath(QString::fromUtf8(r.round));
        for (int index : r.photos) {
            const bool small = std::find(r.withoutSmall.begin(), r.withoutSmall.end(), index) ==
                               r.withoutSmall.end();
            VTRY(writeTrio(folder, index, hue + index * 47, small));
        }
        hue += 90;
    }
    return {};
}

}  // namespace

core::Status writePhotoFolders(const DemoFolder& folder) {
    VTRY(writeRounds(folder.originals(), {
                                             {"ET240105001", "内景棚", {1, 2, 3, 4, 5, 6}, {6}},
                                             {"ET240106002", "海边", {1, 2, 3, 4}},
                                             {"ET231220005", "森系花园", {1, 2, 3}},
                                             {"ET230915099", "第一次", {1, 2}},
                                         }));
    return writeRounds(folder.selections(), {{"ET240106002", "海边", {2, 3}}});
}

core::Status writeServerAndLeftovers(const DemoFolder& folder) {
    const fs::path index = folder.photosJSON();
    const fs::path server = index.parent_path();
    const std::pair<fs::path, QByteArray> files[] = {
        {index, "[]"},
        {server / "photos.json.bak-20240301-101500", "[]"},
        {server / "photos.json.bak-20240302-093000", "[]"},
        {server / "photos.json.tmp", "["},
        {server / "lumidock-update-2.4.1.zip", QByteArray(300 * 1024, 'u')},
        {server / "server.log.old", QByteArray(40 * 1024, 'l')},
        {folder.userTemp() / "~WRL0001.tmp", QByteArray(64 * 1024, 't')},
        {folder.userTemp() / "7zO1A2B" / "preview.jpg", QByteArray(120 * 1024, 'p')},
        {folder.localAppData() / "Temp" / "wechat_cache.dat", QByteArray(200 * 1024, 'w')},
        {folder.trash() / "files" / u8"旧相册草稿.psd", QByteArray(500 * 1024, 'd')},
        {folder.trash() / "info" / u8"旧相册草稿.psd.trashinfo",
         "[Trash Info]\nPath=/home/store/旧相册草稿.psd\nDeletionDate=2024-03-01T09:00:00\n"},
    };
    for (const auto& [path, bytes] : files) VTRY(writeFile(path, bytes));
    return {};
}

}  // namespace velmora::demo
