#include "photo/index/photosjson.h"

#include "photolists.h"
#include "platform/diskspace.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace velmora::photo::photosjson {
namespace {

QByteArray readBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void writeBytes(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

QStringList namesIn(const QString& dir) {
    return QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

core::Clock fixedClock(const char* text) {
    const QDateTime t = QDateTime::fromString(QString::fromUtf8(text), "yyyy-MM-dd HH:mm:ss");
    return [t] { return t; };
}

class PhotosJsonTest : public ::testing::Test {
protected:
    void TearDown() override { platform::setFreeSpaceProbeForTesting({}); }
    QString at(const QString& rel) const { return tmp_.path() + u'/' + rel; }
    static void freeBytes(std::uint64_t n) {
        platform::setFreeSpaceProbeForTesting(
            [n](const std::filesystem::path&) -> platform::OsResult<std::uint64_t> { return n; });
    }
    QTemporaryDir tmp_;
};

PhotoMeta record() {
    PhotoMeta p;
    p.TenantID = "1";
    p.OrderID = "1800000000000000001";
    p.OrderLineID = "1800000000000000002";
    p.ShootRound = 2;
    p.PhotoID = "7d3c1a52-0d1e-4b43-9a5e-2c8f4f7b9e10";
    p.FileName = "IMG_0012.jpg";
    p.OriginalPath = "D:\\客户原片\\ET230529013\\第2次\\Original_IMG_0012.jpg";
    p.PreviewPath = "";
    p.ThumbPath = "D:\\客户原片\\A&B\\第2次\\Small\\Small_\"12\"\t.jpg";
    p.FileSize = 3145728;
    p.MD5 = "";
    p.UpdatedAt = "2026-12-15 10:00:00";
    return p;
}

const char* const recordText = R"(  {
    "tenantId": "1",
    "orderId": "1800000000000000001",
    "orderLineId": "1800000000000000002",
    "shootRound": 2,
    "photoId": "7d3c1a52-0d1e-4b43-9a5e-2c8f4f7b9e10",
    "fileName": "IMG_0012.jpg",
    "originalPath": "D:\\客户原片\\ET230529013\\第2次\\Original_IMG_0012.jpg",
    "previewPath": "",
    "thumbPath": "D:\\客户原片\\A\u0026B\\第2次\\Small\\Small_\"12\"\t.jpg",
    "fileSize": 3145728,
    "md5": "",
    "updatedAt": "2026-12-15 10:00:00")";

TEST_F(PhotosJsonTest, SavesTheServersLayoutByteForByte) {
    const QString path = at("new/data/photos.json");  // folders made on the way
    PhotoMeta second = record();
    second.ShootRound = 0;
    second.FileSize = 0;
    second.Extra = {{"serverTag", R"({"a":[1,2.50,"x"]})"}, {"starred", "true"}};

    ASSERT_TRUE(SavePhotos(path, {record(), second}));
    std::string zeros = recordText;
    zeros.replace(zeros.find("\"shootRound\": 2"), 15, "\"shootRound\": 0");
    zeros.replace(zeros.find("\"fileSize\": 3145728"), 19, "\"fileSize\": 0");
    const std::string want =
        std::string("[\n") + recordText + "\n  },\n" + zeros +
        ",\n    \"serverTag\": {\"a\":[1,2.50,\"x\"]},\n    \"starred\": true\n"
        "  }\n]";
    EXPECT_EQ(readBytes(path).toStdString(), want);
    EXPECT_EQ(namesIn(at("new/data")), QStringList{"photos.json"});  // no ".tmp" left

    ASSERT_TRUE(SavePhotos(path, {}));
    EXPECT_EQ(readBytes(path), "[]");
}

TEST_F(PhotosJsonTest, LoadReadsWhatTheServerMayHaveWritten) {
    struct Case {
        const char* name;
        const char* bytes;              // nullptr: no file
        std::vector<std::string> want;  // "photoId|shootRound|fileSize|extras"
        const char* error = nullptr;    // the text after "photos.json 解析失败: " begins so
    } cases[] = {
        {"missing", nullptr, {}},
        {"zero bytes", "", {}},
        {"null", "null", {}},
        {"null with blanks", " null\n", {}},
        {"empty array", "[]", {}},
        {"blanks only", " \n\t", {}, ""},
        {"syntax", R"([{"photoId": "a",}])", {}, ""},
        {"trailing text", "[] x", {}, ""},
        {"not an array", R"({"photoId": "a"})", {}, "内容不是数组"},
        {"key case", R"([{"PHOTOID": "a", "ShootRound": 3, "FILESIZE": 9}])", {"a|3|9|"}},
        {"last of two spellings wins", R"([{"photoId": "a", "PhotoId": "b"}])", {"b|0|0|"}},
        {"null member and null record",
         R"([{"photoId": null, "shootRound": null}, null, {}])",
         {"|0|0|", "|0|0|", "|0|0|"}},
        {"string where a number belongs",
         R"([{"shootRound": "1"}])",
         {},
         "第 1 条记录的 shootRound 不应是字符串"},
        {"number where a string belongs",
         R"([{}, {"tenantId": 5}])",
         {},
         "第 2 条记录的 tenantId 不应是数字"},
        {"fraction for a size", R"([{"fileSize": 1.5}])", {}, "第 1 条记录的 fileSize 不应是小数"},
        {"round beyond int", R"([{"shootRound": 4294967296}])", {}, "第 1 条记录的 shootRound"},
        {"record not an object", R"([{}, "x"])", {}, "第 2 条记录不是对象"},
        {"unknown members kept in order, compact",
         R"([{"zeta": {"k": [1, 2.50, "s\n", null, true]}, "photoId": "a", "alpha": 1e3,
             "more": []}])",
         {R"(a|0|0|zeta={"k":[1,2.50,"s\n",null,true]};alpha=1e3;more=[];)"}},
    };
    for (const Case& c : cases) {
        const QString path = at(QString::fromUtf8(c.name) + "/photos.json");
        if (c.bytes) writeBytes(path, c.bytes);
        auto got = LoadPhotos(path);
        if (c.error) {
            ASSERT_FALSE(got) << c.name;
            EXPECT_TRUE(got.error().text().startsWith(QString("photos.json 解析失败: ") + c.error))
                << c.name << ": " << got.error().text().toStdString();
            continue;
        }
        ASSERT_TRUE(got) << c.name << ": " << got.error().text().toStdString();
        auto records = got->records();
        ASSERT_TRUE(records) << c.name;
        std::vector<std::string> rows;
        for (const PhotoMeta& p : *records) {
            std::string extras;
            for (const auto& e : p.Extra)
                extras += e.Key.toStdString() + "=" + e.Value.toStdString() + ";";
            rows.push_back(p.PhotoID.toStdString() + "|" + std::to_string(p.ShootRound) + "|" +
                           std::to_string(p.FileSize) + "|" + extras);
        }
        EXPECT_EQ(rows, c.want) << c.name;
    }
}

TEST_F(PhotosJsonTest, UnknownMembersSurviveARewrite) {
    const QString path = at("photos.json");
    const std::string original =
        std::string("[\n") + recordText +
        ",\n    \"serverTag\": {\"a\":[1,2.50]},\n    \"starred\": true\n  }\n]";
    writeBytes(path, QByteArray::fromStdString(original));
    auto loaded = LoadPhotos(path);
    ASSERT_TRUE(loaded);
    ASSERT_TRUE(SavePhotos(path, *loaded));
    EXPECT_EQ(readBytes(path).toStdString(), original);
}

// A save copies the records it read: what the server wrote in its own layout
// (compact, escapes, other key case, nulls) stays as written, and only the
// records an import adds are encoded.
TEST_F(PhotosJsonTest, RecordsReadAreWrittenBackAsTheServerWroteThem) {
    const QString path = at("photos.json");
    const std::string first =
        R"({"photoId":"a1","orderLineId":"L1","shootRound":1,"fileName":"x\/y.jpg",)"
        R"("originalPath":"C:\\p\\caf\u00e9 <1>.jpg","serverRating":5})";
    const std::string third =
        "{\r\n   \"PHOTOID\" : \"a2\", \"md5\": null,\r\n"
        "   \"fileName\": \"IMG_2.jpg\"\r\n }";
    writeBytes(path, QByteArray::fromStdString("\xef\xbb\xbf[" + first + ",\r\n null,\r\n " +
                                               third + "\r\n]\r\n"));
    auto loaded = LoadPhotos(path);
    ASSERT_TRUE(loaded) << loaded.error().text().toStdString();
    PhotoMeta known;
    known.PhotoID = "a1";  // a duplicate by its id
    const MergeResult merged = MergePhotos(std::move(*loaded), {known, record()});
    EXPECT_EQ(merged.Added, 1);
    EXPECT_EQ(merged.Duplicates, 1);
    ASSERT_TRUE(SavePhotos(path, merged.Photos));
    EXPECT_EQ(readBytes(path).toStdString(),
              "[\n  " + first + ",\n  null,\n  " + third + ",\n" + recordText + "\n  }\n]");

    // In the layout written here the file is copied through; the result is
    // what encoding every record would give.
    const QString canonical = at("canonical/photos.json");
    const QString whole = at("whole/photos.json");
    ASSERT_TRUE(SavePhotos(canonical, testing::makePhotos(3, "aaaaaaaa")));
    ASSERT_TRUE(SavePhotos(whole, testing::makePhotos(4, "aaaaaaaa")));
    auto three = LoadPhotos(canonical);
    ASSERT_TRUE(three);
    ASSERT_TRUE(SavePhotos(
        canonical, MergePhotos(std::move(*three), testing::makePhotos(1, "aaaaaaaa", 3)).Photos));
    EXPECT_EQ(readBytes(canonical), readBytes(whole));
}

// The records are copied from the file at the save: a file changed since it
// was read (the photo server left running) is not overwritten with a mix.
TEST_F(PhotosJsonTest, SaveRefusesAnIndexChangedSinceItWasRead) {
    const QString path = at("photos.json");
    ASSERT_TRUE(SavePhotos(path, testing::makePhotos(3, "aaaaaaaa")));
    auto loaded = LoadPhotos(path);
    ASSERT_TRUE(loaded);
    const QByteArray server = R"([{"photoId": "written by the server meanwhile"}])";
    writeBytes(path, server);
    auto saved = SavePhotos(path, MergePhotos(std::move(*loaded), {record()}).Photos);
    ASSERT_FALSE(saved);
    EXPECT_TRUE(saved.error().text().contains("文件在读取后已被改动"))
        << saved.error().text().toStdString();
    EXPECT_EQ(readBytes(path), server);
    EXPECT_EQ(namesIn(tmp_.path()), QStringList{"photos.json"});
}

TEST_F(PhotosJsonTest, UnreadableIndexIsAnError) {
    const QString path = at("photos.json");
    QDir().mkpath(path);  // a folder where the file should be
    auto got = LoadPhotos(path);
    ASSERT_FALSE(got);
    EXPECT_FALSE(got.error().text().startsWith("photos.json 解析失败"));
}

TEST_F(PhotosJsonTest, MergeOnlyAddsWhatIsNew) {
    auto make = [](const char* id, const char* line, int round, const char* name) {
        PhotoMeta p;
        p.PhotoID = id;
        p.OrderLineID = line;
        p.ShootRound = round;
        p.FileName = name;
        return p;
    };
    PhotoMeta known = make("id1", "L1", 1, "a.jpg");
    known.MD5 = "kept as it was";
    const QList<PhotoMeta> existing = {known, make("id2", "L1", 2, "a.jpg")};
    const QList<PhotoMeta> incoming = {
        make("new1", "L1", 1, "a.jpg"),  // known line, round and name
        make("id2", "L9", 9, "z.jpg"),   // known photo id
        make("new2", "L1", 3, "a.jpg"),  // added
        make("new3", "L1", 3, "a.jpg"),  // same key as the one just added
        make("new2", "L2", 1, "b.jpg"),  // same id as the one just added
        make("new4", "L1", 1, "A.jpg"),  // the key is case-sensitive: added
    };
    const MergeResult r = MergePhotos(existing, incoming);
    auto records = r.Photos.records();
    ASSERT_TRUE(records);
    const QList<PhotoMeta>& merged = *records;
    QStringList ids;
    for (const PhotoMeta& p : merged) ids << p.PhotoID;
    EXPECT_EQ(ids, (QStringList{"id1", "id2", "new2", "new4"}));
    EXPECT_EQ(merged[0].MD5, "kept as it was");
    EXPECT_EQ(r.Added, 2);
    EXPECT_EQ(r.Duplicates, 4);
    EXPECT_EQ(photoKey(known), "L1|1|a.jpg");
}

TEST_F(PhotosJsonTest, MissingIndex) {
    const QString path = at("data/photos.json");
    auto loaded = LoadPhotos(path);
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(loaded->isEmpty());
    auto backup = BackupPhotos(path, fixedClock("2026-12-15 10:00:00"));
    ASSERT_TRUE(backup);
    EXPECT_EQ(*backup, "");
    EXPECT_FALSE(QDir(at("data")).exists());
}

// An index of 0 bytes is what a failed write of the photo server leaves; only
// with no backup of records beside it is it a first install.
TEST_F(PhotosJsonTest, AnEmptyIndexBesideABackupWithRecordsIsRefused) {
    const std::string records = "[\n" + std::string(recordText) + "\n  }\n]";
    struct Case {
        const char* name;
        const char* index;
        std::vector<std::pair<const char*, std::string>> backups;  // stamp, content
        const char* named = nullptr;  // the backup the error names; none: an empty index
    } cases[] = {
        {"no backup", "", {}},
        {"backups of no record",
         "",
         {{"20261201-090000", ""}, {"20261202-090000", "[]"}, {"20261203-090000", "null"}}},
        {"the newest of those with records",
         "",
         {{"20261201-090000", records}, {"20261202-090000", records}, {"20261203-090000", ""}},
         "20261202-090000"},
        {"a damaged backup may hold records",
         "",
         {{"20261201-090000", "[{\"photoId\": \"a\""}},
         "20261201-090000"},
        {"an index of an empty list is the server's own", "[]", {{"20261201-090000", records}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = at(QString::fromUtf8(c.name) + "/photos.json");
        writeBytes(path, c.index);
        QDir().mkpath(path + ".bak-folder");  // not a file: no backup
        for (const auto& [stamp, content] : c.backups)
            writeBytes(path + ".bak-" + stamp, QByteArray::fromStdString(content));
        const QStringList before = namesIn(QFileInfo(path).path());

        auto loaded = LoadPhotos(path);
        auto checked = CheckEmptyIndex(path);
        if (!c.named) {
            ASSERT_TRUE(loaded) << loaded.error().text().toStdString();
            EXPECT_TRUE(loaded->isEmpty());
            EXPECT_TRUE(checked) << checked.error().text().toStdString();
            continue;
        }
        const QString want =
            QString(
                "photos.json 为空（0 字节），但旁边的备份 %1.bak-%2 还存有记录：多半是照片服务器或"
                "磁盘写入时出了故障。请把该备份复制为 photos.json 恢复后重试；确认不要这些记录"
                "时，把该备份及其他存有记录的 photos.json.bak-* 备份移出该目录即可")
                .arg(path, c.named);
        ASSERT_FALSE(loaded);
        EXPECT_EQ(loaded.error().text(), want);
        ASSERT_FALSE(checked);
        EXPECT_EQ(checked.error().text(), want);
        EXPECT_EQ(namesIn(QFileInfo(path).path()), before);
        EXPECT_EQ(readBytes(path), "");
    }
}

TEST_F(PhotosJsonTest, BackupKeepsTheNewestThreeFoundByLiteralName) {
    // "[1]" would be a character class to a glob, matching the folder "data1".
    const QString path = at("data[1]/photos.json");
    writeBytes(path, "[]");
    for (const char* stamp : {"20261201-090000", "20261202-090000", "20261203-090000"})
        writeBytes(path + ".bak-" + stamp, "old");
    QDir().mkpath(path + ".bak-folder");  // not a file: no backup
    writeBytes(path + ".bakup", "x");
    writeBytes(at("data1/photos.json.bak-20261101-000000"), "elsewhere");

    auto backup = BackupPhotos(path, fixedClock("2026-12-15 10:00:00"));
    ASSERT_TRUE(backup) << backup.error().text().toStdString();
    EXPECT_EQ(*backup, path + ".bak-20261215-100000");
    EXPECT_EQ(readBytes(*backup), "[]");
    EXPECT_EQ(namesIn(at("data[1]")),
              (QStringList{"photos.json", "photos.json.bak-20261202-090000",
                           "photos.json.bak-20261203-090000", "photos.json.bak-20261215-100000",
                           "photos.json.bak-folder", "photos.json.bakup"}));
    EXPECT_EQ(namesIn(at("data1")), QStringList{"photos.json.bak-20261101-000000"});

    // The same second again replaces that backup.
    writeBytes(path, "[ ]");
    ASSERT_TRUE(BackupPhotos(path, fixedClock("2026-12-15 10:00:00")));
    EXPECT_EQ(readBytes(*backup), "[ ]");
    // Named as the backup was, so a message never mixes the "/" the path was
    // given with and the system's separator.
    auto listed = listBackups(path);
    ASSERT_TRUE(listed);
    EXPECT_EQ(*listed, (QStringList{path + ".bak-20261202-090000", path + ".bak-20261203-090000",
                                    path + ".bak-20261215-100000"}));
}

TEST_F(PhotosJsonTest, LowSpaceStopsBackupAndSaveWithTheIndexUnchanged) {
    const QString path = at("data/photos.json");
    writeBytes(path, QByteArray(2 * 1048576, ' ') + "[]");
    freeBytes(1048576);
    auto backup = BackupPhotos(path, fixedClock("2026-12-15 10:00:00"));
    ASSERT_FALSE(backup);
    EXPECT_EQ(backup.error().text(),
              QString("磁盘剩余空间不足：当前可用 1.0 MB，备份 photos.json 需 2.0 MB。请先清理磁盘"
                      "（尤其 %1 下旧的 photos.json.bak-* 备份）后再导入")
                  .arg(at("data")));

    freeBytes(10);
    auto saved = SavePhotos(path, {record()});
    ASSERT_FALSE(saved);
    EXPECT_TRUE(
        saved.error().text().startsWith("磁盘剩余空间不足：当前可用 10 B，写入 photos.json 需 "))
        << saved.error().text().toStdString();
    EXPECT_TRUE(saved.error().text().endsWith(" B。请先清理磁盘空间后再导入"));
    EXPECT_EQ(readBytes(path).size(), 2 * 1048576 + 2);
    EXPECT_EQ(namesIn(at("data")), QStringList{"photos.json"});
}

TEST_F(PhotosJsonTest, FailedSpaceQueryNeverStopsAWrite) {
    const QString path = at("photos.json");
    writeBytes(path, "[]");
    writeBytes(path + ".tmp", "left by a crash");
    platform::setFreeSpaceProbeForTesting(
        [](const std::filesystem::path&) -> platform::OsResult<std::uint64_t> {
            return platform::osFail("设备未就绪");
        });
    auto backup = BackupPhotos(path, fixedClock("2026-12-15 10:00:00"));
    ASSERT_TRUE(backup);
    EXPECT_EQ(readBytes(*backup), "[]");
    ASSERT_TRUE(SavePhotos(path, {record()}));
    EXPECT_TRUE(readBytes(path).contains("IMG_0012.jpg"));
    EXPECT_FALSE(QFile::exists(path + ".tmp"));
}

TEST_F(PhotosJsonTest, SaveFailsWhenTheFolderCannotBeMade) {
    writeBytes(at("blocker"), "a file where a folder should be");
    auto saved = SavePhotos(at("blocker/photos.json"), {record()});
    ASSERT_FALSE(saved);
    EXPECT_TRUE(saved.error().text().contains("blocker")) << saved.error().text().toStdString();
}

// Sets or (nullopt) removes a variable the way the program reads it: wide on
// Windows, where the narrow qputenv would pass the ANSI code page.
void putEnv(const char* name, const std::optional<QString>& value) {
#ifdef _WIN32
    _wputenv_s(QString::fromLatin1(name).toStdWString().c_str(),
               value ? value->toStdWString().c_str() : L"");
#else
    if (value)
        qputenv(name, value->toUtf8());
    else
        qunsetenv(name);
#endif
}

std::optional<QString> getEnv(const char* name) {
    if (!qEnvironmentVariableIsSet(name)) return std::nullopt;
    return qEnvironmentVariable(name);
}

TEST_F(PhotosJsonTest, DefaultPathUnderAppDataOrHome) {
    struct Case {
        std::optional<QString> appData, home;
        QString want;
    };
#ifdef _WIN32
    const char* const homeVar = "USERPROFILE";
    const Case cases[] = {
        {QStringLiteral("C:\\Users\\店长\\AppData\\Roaming\\"), QStringLiteral("C:\\Users\\店长"),
         QStringLiteral("C:\\Users\\店长\\AppData\\Roaming\\Tavik\\Lumidock\\data\\photos.json")},
        {QStringLiteral("D:/漫游"), std::nullopt,
         QStringLiteral("D:\\漫游\\Tavik\\Lumidock\\data\\photos.json")},
        {std::nullopt, QStringLiteral("C:\\Users\\店长"),
         QStringLiteral(
             "C:\\Users\\店长\\Library\\Application Support\\Tavik\\Lumidock\\data\\photos.json")},
        {std::nullopt, std::nullopt, QStringLiteral("Tavik\\Lumidock\\data\\photos.json")},
    };
#else
    const char* const homeVar = "HOME";
    const Case cases[] = {
        {QStringLiteral("/srv/roaming/"), QStringLiteral("/home/store"),
         QStringLiteral("/srv/roaming/Tavik/Lumidock/data/photos.json")},
        {QStringLiteral(""), QStringLiteral("/home/店长"),
         QStringLiteral("/home/店长/Library/Application Support/Tavik/Lumidock/data/photos.json")},
        {std::nullopt, std::nullopt, QStringLiteral("Tavik/Lumidock/data/photos.json")},
    };
#endif
    const std::optional<QString> appData = getEnv("APPDATA"), home = getEnv(homeVar);
    for (const Case& c : cases) {
        putEnv("APPDATA", c.appData);
        putEnv(homeVar, c.home);
        EXPECT_EQ(DefaultPhotosJSONPath(), c.want)
            << c.appData.value_or("-").toStdString() << " " << c.home.value_or("-").toStdString();
    }
    putEnv("APPDATA", appData);
    putEnv(homeVar, home);
}

}  // namespace
}  // namespace velmora::photo::photosjson
