// The package as a store meets it: Velmora.zip unpacked into a folder whose
// name holds Chinese and a blank, the Tavik connection written into
// import-tool.json beside velmora.exe by hand, the program started from there
// with nothing but Windows' own folders on its PATH, on the real windows
// platform, and the store administrator's login typed into its window with
// the keyboard input Windows delivers. Whether it worked is read from what
// the program itself shows and writes: its window title, import-log.txt and
// the settings file it rewrites.
#include "config/config.h"
#include "db/bcrypt.h"
#include "platform/secret.h"
#include "support/childjob.h"
#include "support/mariadb.h"
#include "support/process_window.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
// Qt's own zlib, which Qt Core exports for Qt's modules.
#include <QtZlib/zlib.h>

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

namespace velmora {
namespace {

using namespace std::chrono_literals;

const QString kAdmin = QStringLiteral("store_admin");
// The characters a settings file or a typed text could trip over.
const QString kPassword = QStringLiteral("Mi ma@2024:/?&\"");
const QString kLoginTitle = QStringLiteral("Velmora — 门店登录");

bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= until) return done();
        std::this_thread::sleep_for(100ms);
    }
    return true;
}

QString readText(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// The environment of a program started from Explorer on a store PC: no Qt
// variable (the test's own offscreen platform among them) and, on the PATH,
// Windows' folders only, so that every DLL must come from the package.
QProcessEnvironment storeEnvironment() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString& name : env.keys()) {
        // WINEPATH: Wine would put the kit and mingw's runtime on the PATH.
        if (name.startsWith(QLatin1String("QT_"), Qt::CaseInsensitive) ||
            name.compare(QLatin1String("WINEPATH"), Qt::CaseInsensitive) == 0) {
            env.remove(name);
        }
    }
    wchar_t system[MAX_PATH] = {}, windows[MAX_PATH] = {};
    GetSystemDirectoryW(system, MAX_PATH);
    GetWindowsDirectoryW(windows, MAX_PATH);
    const QString sys = QString::fromWCharArray(system);
    env.insert(QStringLiteral("PATH"), sys + u';' + QString::fromWCharArray(windows) + u';' + sys +
                                           QStringLiteral("\\Wbem"));
    return env;
}

// Unpacks the zip `zip` into `folder` as Windows' "extract all" does, each
// file checked against its size and CRC-32: the test's own reader, as Wine
// has no unzip of Windows' and the kit's Qt no zip reader (it went with the
// ODF writer). Empty when it worked, else what failed.
QString unzip(const QString& zip, const QString& folder) {
    QFile f(zip);
    if (!f.open(QIODevice::ReadOnly)) return zip + QStringLiteral(": ") + f.errorString();
    const QByteArray bytes = f.readAll();
    const auto* data = reinterpret_cast<const uchar*>(bytes.constData());
    const qsizetype size = bytes.size();
    const auto u16 = [&](qsizetype at) { return quint32(data[at]) | quint32(data[at + 1]) << 8; };
    const auto u32 = [&](qsizetype at) { return u16(at) | u16(at + 2) << 16; };
    // The end record (22 bytes and a comment of up to 64 KiB) says where the
    // central directory is; the sizes are there, as the local headers of a
    // zip written as a stream have none.
    qsizetype end = size - 22;
    while (end >= 0 && end >= size - 22 - 0xFFFF && u32(end) != 0x06054b50) --end;
    if (end < 0 || u32(end) != 0x06054b50) return QStringLiteral("no end record");
    qsizetype at = u32(end + 16);
    for (quint32 entry = u16(end + 10); entry > 0; --entry) {
        if (at + 46 > size || u32(at) != 0x02014b50) return QStringLiteral("bad directory");
        const quint32 method = u16(at + 10), crc = u32(at + 16), packed = u32(at + 20),
                      length = u32(at + 24), nameLength = u16(at + 28);
        const qsizetype local = u32(at + 42);
        const QString name = QString::fromUtf8(bytes.mid(at + 46, nameLength));
        at += 46 + nameLength + u16(at + 30) + u16(at + 32);
        if (name.startsWith(u'/') || name.split(u'/').contains(QStringLiteral(".."))) {
            return name + QStringLiteral(": outside the folder");
        }
        const QString target = folder + u'/' + name;
        if (name.endsWith(u'/')) {
            if (!QDir().mkpath(target)) return target + QStringLiteral(": no folder");
            continue;
        }
        if (local + 30 > size || u32(local) != 0x04034b50)
            return name + QStringLiteral(": bad header");
        const qsizetype from = local + 30 + u16(local + 26) + u16(local + 28);
        if (from + packed > size) return name + QStringLiteral(": cut short");
        QByteArray out(length, Qt::Uninitialized);
        if (method == 0 && packed == length) {
            std::memcpy(out.data(), data + from, length);
        } else if (method == 8) {
            z_stream z{};
            if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return QStringLiteral("zlib");
            z.next_in = const_cast<uchar*>(data + from);
            z.avail_in = packed;
            z.next_out = reinterpret_cast<uchar*>(out.data());
            z.avail_out = length;
            const int rc = inflate(&z, Z_FINISH);
            inflateEnd(&z);
            if (rc != Z_STREAM_END || z.total_out != length)
                return name + QStringLiteral(": bad data");
        } else {
            return name + QStringLiteral(": stored in a way not read here");
        }
        if (crc32(0, reinterpret_cast<const uchar*>(out.constData()), length) != crc) {
            return name + QStringLiteral(": CRC-32 differs");
        }
        QDir().mkpath(QFileInfo(target).path());
        QFile file(target);
        if (!file.open(QIODevice::WriteOnly) || file.write(out) != out.size()) {
            return target + QStringLiteral(": ") + file.errorString();
        }
    }
    return {};
}

void send(std::vector<INPUT> inputs) {
    const UINT sent = SendInput(UINT(inputs.size()), inputs.data(), sizeof(INPUT));
    ASSERT_EQ(sent, inputs.size()) << "SendInput: " << GetLastError();
}

// Each character as the keyboard's Unicode packet, so no layout is assumed.
void typeText(const QString& text) {
    std::vector<INPUT> inputs;
    for (const QChar c : text) {
        for (const DWORD up : {DWORD(0), DWORD(KEYEVENTF_KEYUP)}) {
            INPUT in{};
            in.type = INPUT_KEYBOARD;
            in.ki.wScan = c.unicode();
            in.ki.dwFlags = KEYEVENTF_UNICODE | up;
            inputs.push_back(in);
        }
    }
    send(std::move(inputs));
}

void pressKey(WORD vk) {
    std::vector<INPUT> inputs;
    for (const DWORD up : {DWORD(0), DWORD(KEYEVENTF_KEYUP)}) {
        INPUT in{};
        in.type = INPUT_KEYBOARD;
        in.ki.wVk = vk;
        in.ki.dwFlags = up;
        inputs.push_back(in);
    }
    send(std::move(inputs));
}

// The screen as GDI has it, the window system's own picture of what shows.
QImage screenImage() {
    HDC screen = GetDC(nullptr);
    const int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, w, h);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, w, h, screen, 0, 0, SRCCOPY | CAPTUREBLT);
    SelectObject(memory, old);
    QImage image = QImage::fromHBITMAP(bitmap);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return image;
}

// Saves the screen as <build>/screenshots/<name>.png for a person to look
// at, after checking that the window is drawn on it: a capture of a screen
// the window never reached is one colour, an unpainted window one or two.
void saveScreenshot(HWND window, const QString& name) {
    const QImage image = screenImage();
    ASSERT_FALSE(image.isNull()) << name.toStdString();
    RECT r{};
    ASSERT_TRUE(GetWindowRect(window, &r));
    const QRect at = QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1)) & image.rect();
    ASSERT_FALSE(at.isEmpty()) << name.toStdString() << ": the window is off the screen";
    QSet<QRgb> colours;
    for (int y = at.top(); y <= at.bottom(); ++y) {
        for (int x = at.left(); x <= at.right(); ++x) colours.insert(image.pixel(x, y));
    }
    EXPECT_GT(colours.size(), 16) << name.toStdString() << ": the window is not drawn";
    QDir().mkpath(QStringLiteral(VELMORA_SCREENSHOT_DIR));
    const QString file = QStringLiteral(VELMORA_SCREENSHOT_DIR "/%1.png").arg(name);
    ASSERT_TRUE(image.save(file)) << file.toStdString();
}

class PackageLoginTest : public testing::TavikTest {
protected:
    void SetUp() override {
        TavikTest::SetUp();
        if (HasFatalFailure()) return;
        // The store, its roles and the binding of account 1 as its
        // administrator, as the demo has them; the account is made here.
        const QString rows = readText(QStringLiteral(VELMORA_SAMPLE_TAVIK));
        ASSERT_FALSE(rows.isEmpty()) << VELMORA_SAMPLE_TAVIK;
        sql(rows);
        auto hash = db::bcryptHash(kPassword.toUtf8(), db::kBcryptCost);
        ASSERT_TRUE(hash) << hash.error().text().toStdString();
        auto added = admin().exec(
            QStringLiteral("INSERT INTO sys_user (id, username, password, status, real_name) "
                           "VALUES (1, ?, ?, 1, '店长')"),
            {kAdmin, *hash});
        ASSERT_TRUE(added) << added.error().text().toStdString();
        auto store = admin().queryRow(
            QStringLiteral("SELECT t.id, t.tenant_name FROM sys_user_tenant_role ur "
                           "JOIN sys_tenant t ON t.id = ur.tenant_id WHERE ur.user_id = 1"));
        ASSERT_TRUE(store) << store.error().text().toStdString();
        storeID_ = store->at(0).toLongLong();
        storeName_ = store->at(1).toString();

        ASSERT_TRUE(unpacked_.isValid());
        const QString folder = unpacked_.filePath(QStringLiteral("门店 同步工具 v1"));
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString unpacked = unzip(QStringLiteral(VELMORA_PACKAGE_ZIP), folder);
        ASSERT_TRUE(unpacked.isEmpty()) << unpacked.toStdString();
        dir_ = folder + QStringLiteral("/Velmora");
        ASSERT_TRUE(QFile::exists(dir_ + QStringLiteral("/velmora.exe")));

        // The 生产库连接 fields, the password plain, as a store's technician
        // writes them before the first start.
        const testing::MariaDbServer& server = tavik().server();
        const QJsonObject settings{{QStringLiteral("dbHost"), server.host},
                                   {QStringLiteral("dbPort"), server.port},
                                   {QStringLiteral("dbUser"), server.user},
                                   {QStringLiteral("dbPassword"), server.password},
                                   {QStringLiteral("dbName"), tavik().name()}};
        written_ = QJsonDocument(settings).toJson();
        QFile f(settingsPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(written_), written_.size());
    }

    void TearDown() override {
        // A test that stopped early leaves no program running.
        if (program_.state() != QProcess::NotRunning) {
            program_.kill();
            program_.waitForFinished();
        }
        TavikTest::TearDown();
    }

    QString settingsPath() const { return dir_ + QStringLiteral("/import-tool.json"); }
    QString logPath() const { return dir_ + QStringLiteral("/import-log.txt"); }

    // Starts velmora.exe from its folder, as Explorer does, and waits for
    // its login window; the program is killed when the test ends first.
    void start() {
        const QProcessEnvironment env = storeEnvironment();
        // What the package needs is on none of them.
        for (const QString& folder : env.value(QStringLiteral("PATH")).split(u';')) {
            for (const char* dll : {"Qt6Core.dll", "libstdc++-6.dll", "libmariadb.dll"}) {
                ASSERT_FALSE(QFile::exists(folder + u'/' + QLatin1String(dll)))
                    << folder.toStdString() << " holds " << dll;
            }
        }
        // Killed with the test, should the test itself be killed.
        ASSERT_TRUE(testing::endLaterChildrenWithThisProcess());
        program_.setProcessEnvironment(env);
        program_.setWorkingDirectory(dir_);
        program_.start(dir_ + QStringLiteral("/velmora.exe"), {});
        ASSERT_TRUE(program_.waitForStarted()) << program_.errorString().toStdString();
        window_ = testing::waitForWindowOf(
            DWORD(program_.processId()),
            [](HWND w) {
                return IsWindowVisible(w) && testing::windowTitle(w) == kLoginTitle.toStdWString();
            },
            60s);
        ASSERT_NE(window_, nullptr) << "no login window; the program "
                                    << (program_.state() == QProcess::Running ? "runs" : "ended")
                                    << ": " << program_.readAllStandardError().toStdString();
    }

    // Keys go where the window system sends them: to the foreground window.
    void focusWindow() {
        SetForegroundWindow(window_);
        ASSERT_TRUE(waitFor([this] { return GetForegroundWindow() == window_; }, 10s));
    }

    QString title() const { return QString::fromStdWString(testing::windowTitle(window_)); }

    // The log lines that report a login into the store.
    QStringList loginLines() const {
        static const QRegularExpression line(
            QStringLiteral(R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} 已登录门店管理员.*$)"),
            QRegularExpression::MultilineOption);
        QStringList found;
        for (auto it = line.globalMatch(readText(logPath()).remove(u'\r')); it.hasNext();) {
            found << it.next().captured(0);
        }
        return found;
    }

    QString expectedLoginLine() const {
        return QStringLiteral("已登录门店管理员 %1，本次只会向门店「%2」(tenant_id=%3) 写入数据")
            .arg(kAdmin, storeName_)
            .arg(storeID_);
    }

    // After Enter on the right password: the title names the store, the log
    // says so once, and the settings file is the program's, the connection
    // as written and its password protected.
    void expectLoggedIn() {
        const QString storeTitle = QStringLiteral("Velmora — ") + storeName_;
        const bool entered = waitFor([&] { return title() == storeTitle; }, 60s);
        // The window's own words are no window to read: a picture says them.
        if (!entered) saveScreenshot(window_, QStringLiteral("windows-login-failed"));
        EXPECT_TRUE(entered) << title().toStdString() << "; see windows-login-failed.png";
        ASSERT_TRUE(waitFor([this] { return !loginLines().isEmpty(); }, 10s))
            << readText(logPath()).toStdString();
        const QStringList lines = loginLines();
        ASSERT_EQ(lines.size(), 1) << lines.join(u'\n').toStdString();
        EXPECT_TRUE(lines.front().endsWith(u' ' + expectedLoginLine()))
            << lines.front().toStdString();

        QFile f(settingsPath());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray saved = f.readAll();
        EXPECT_NE(saved, written_);
        const QJsonObject json = QJsonDocument::fromJson(saved).object();
        const testing::MariaDbServer& server = tavik().server();
        EXPECT_EQ(json.value(QStringLiteral("dbHost")).toString(), server.host);
        EXPECT_EQ(json.value(QStringLiteral("dbPort")).toInt(), server.port);
        EXPECT_EQ(json.value(QStringLiteral("dbUser")).toString(), server.user);
        EXPECT_EQ(json.value(QStringLiteral("dbName")).toString(), tavik().name());
        const QString stored = json.value(QStringLiteral("dbPassword")).toString();
        EXPECT_TRUE(platform::isProtectedSecret(stored.toStdString())) << stored.toStdString();
        // Every setting is written, not only those the technician wrote.
        EXPECT_TRUE(json.contains(QStringLiteral("mssqlHost"))) << saved.toStdString();
        auto loaded = config::LoadFrom(settingsPath().toStdWString());
        ASSERT_TRUE(loaded) << loaded.error().text().toStdString();
        EXPECT_EQ(loaded->DBPassword, server.password);
    }

    // Closing the window ends the program with exit code 0.
    void closeWindow() {
        PostMessageW(window_, WM_CLOSE, 0, 0);
        const bool ended = program_.waitForFinished(30000);
        const std::string err = program_.readAllStandardError().toStdString();
        ASSERT_TRUE(ended) << err;
        EXPECT_EQ(program_.exitStatus(), QProcess::NormalExit) << err;
        EXPECT_EQ(program_.exitCode(), 0) << err;
    }

    qint64 storeID_ = 0;
    QString storeName_;
    QTemporaryDir unpacked_;
    QString dir_;
    QByteArray written_;
    QProcess program_;
    HWND window_ = nullptr;
};

TEST_F(PackageLoginTest, TheStoreAdministratorLogsInFromTheUnpackedPackage) {
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(focusWindow());
    // With the connection remembered the focus stands in 管理员账号; Tab
    // moves it to 密码.
    ASSERT_NO_FATAL_FAILURE(typeText(kAdmin));
    ASSERT_NO_FATAL_FAILURE(pressKey(VK_TAB));
    ASSERT_NO_FATAL_FAILURE(typeText(kPassword));
    // The keys arrive through the program's message loop; the picture is
    // for a person, so it waits for them to be drawn.
    std::this_thread::sleep_for(1s);
    ASSERT_NO_FATAL_FAILURE(saveScreenshot(window_, QStringLiteral("windows-login")));
    EXPECT_EQ(title(), kLoginTitle);
    EXPECT_TRUE(loginLines().isEmpty());

    // Enter in a field presses 「登 录」.
    ASSERT_NO_FATAL_FAILURE(pressKey(VK_RETURN));
    ASSERT_NO_FATAL_FAILURE(expectLoggedIn());
    std::this_thread::sleep_for(1s);
    ASSERT_NO_FATAL_FAILURE(saveScreenshot(window_, QStringLiteral("windows-main")));
    ASSERT_NO_FATAL_FAILURE(closeWindow());
}

TEST_F(PackageLoginTest, AWrongPasswordLogsNothingAndLeavesThePasswordFieldForTheRightOne) {
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(focusWindow());
    ASSERT_NO_FATAL_FAILURE(typeText(kAdmin));
    ASSERT_NO_FATAL_FAILURE(pressKey(VK_TAB));
    ASSERT_NO_FATAL_FAILURE(typeText(kPassword + u'x'));
    ASSERT_NO_FATAL_FAILURE(pressKey(VK_RETURN));
    // A login takes about 0.3 s here (a connect and a bcrypt check at cost
    // 12); for five seconds after a wrong password nothing may show one.
    EXPECT_FALSE(waitFor([this] { return title() != kLoginTitle || !loginLines().isEmpty(); }, 5s))
        << title().toStdString() << readText(logPath()).toStdString();
    QFile f(settingsPath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), written_);
    f.close();
    ASSERT_NO_FATAL_FAILURE(saveScreenshot(window_, QStringLiteral("windows-login-refused")));

    // The refusal empties 密码 and leaves the focus there: typed again
    // without Tab, the right password logs in.
    ASSERT_NO_FATAL_FAILURE(focusWindow());
    ASSERT_NO_FATAL_FAILURE(typeText(kPassword));
    ASSERT_NO_FATAL_FAILURE(pressKey(VK_RETURN));
    ASSERT_NO_FATAL_FAILURE(expectLoggedIn());
    ASSERT_NO_FATAL_FAILURE(closeWindow());
}

}  // namespace
}  // namespace velmora
