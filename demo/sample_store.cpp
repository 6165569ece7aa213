#include "demo/sample_store.h"

#include "core/fspath.h"
#include "core/gofmt.h"
#include "db/bcrypt.h"
#include "demo/sample_photos.h"

#include <QFile>
#include <QRandomGenerator>

namespace velmora::demo {

namespace {

constexpr qint64 kAdminID = 1;

core::Result<QString> readSample(const char* name) {
    const QString path = QStringLiteral(VELMORA_DEMO_DATA_DIR "/") + QLatin1String(name);
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        return core::fail(core::gofmt("读取演示数据 %s 失败: %s", path, f.errorString()));
    }
    return QString::fromUtf8(f.readAll());
}

// Twelve characters without look-alikes (0/O, 1/l/I), typed from the
// terminal: about 68 bits.
QString randomPassword() {
    static const QString alphabet =
        QStringLiteral("abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789");
    QString password;
    for (int i = 0; i < 12; ++i) {
        password += alphabet.at(QRandomGenerator::system()->bounded(alphabet.size()));
    }
    return password;
}

}  // namespace

const QString& SampleStore::adminUser() {
    static const QString user = QStringLiteral("demo_admin");
    return user;
}

const QString& SampleStore::storeName() {
    static const QString name = QStringLiteral("演示门店");
    return name;
}

core::Result<std::unique_ptr<SampleStore>> SampleStore::create(const DemoFolder& folder) {
    VTRY(confineTo(folder));
    VTRY(writePhotoFolders(folder));
    VTRY(writeServerAndLeftovers(folder));

    std::unique_ptr<SampleStore> s(new SampleStore);
    VTRY_ASSIGN(s->tavik_, testing::TavikDb::create());
    VTRY_ASSIGN(const QString tavikRows, readSample("sample_tavik.sql"));
    VTRY(testing::execScript(s->tavik_->admin(), tavikRows));
    s->adminPassword_ = randomPassword();
    VTRY_ASSIGN(const QString hash, db::bcryptHash(s->adminPassword_.toUtf8(), db::kBcryptCost));
    VTRY(s->tavik_->admin().exec(
        QStringLiteral("INSERT INTO sys_user (id, username, password, status, real_name) "
                       "VALUES (?, ?, ?, 1, '演示店长')"),
        {kAdminID, adminUser(), hash}));

    VTRY_ASSIGN(const QString legacyRows, readSample("sample_legacy.sql"));
    VTRY_ASSIGN(s->legacy_, testing::LegacyStandIn::create(legacyRows));
    VTRY_ASSIGN(s->door_, s->legacy_->openDoor());

    config::Config& c = s->settings_;
    c = config::Default();
    const testing::MariaDbServer& server = s->tavik_->server();
    c.DBHost = server.host;
    c.DBPort = server.port;
    c.DBUser = server.user;
    c.DBPassword = server.password;
    c.DBName = s->tavik_->name();
    c.MSSQLHost = QStringLiteral("127.0.0.1");
    c.MSSQLPort = s->door_->port();
    c.MSSQLUser = testing::LegacyStandIn::kUser;
    c.MSSQLPassword = testing::LegacyStandIn::kPassword;
    c.OrderNo = QStringLiteral("ET240105001");
    c.OriginalRoot = core::pathString(folder.originals());
    c.SelectedRoot = core::pathString(folder.selections());
    c.PhotosJSONPath = core::pathString(folder.photosJSON());
    VTRY(config::SaveTo(c, folder.settings()));
    return s;
}

}  // namespace velmora::demo
