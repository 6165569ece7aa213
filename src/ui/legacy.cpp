// The legacy SQL Server: the connection test and the attach of an ".mdf".
#include "ui/import_window.h"

#include "app/worker.h"
#include "core/fspath.h"
#include "ui/dialogs.h"

#include <QFileInfo>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>

namespace velmora::ui {

namespace {

QString serverText(const db::Endpoint& s) {
    return core::gofmt("%s:%d/%s", s.host, s.port, s.database);
}

// The line the test and the attach log: the outcome of one connection.
QString testText(const db::Endpoint& s, const core::Status& opened) {
    return opened ? QStringLiteral("老库连接成功 ✔ ") + serverText(s)
                  : core::gofmt("老库连接失败：%v", opened.error());
}

// "Store1.mdf" → "Store1"; the folder goes with either separator.
QString databaseNameOf(const QString& path) {
    const QString file = path.mid(std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\')) + 1);
    const qsizetype dot = file.lastIndexOf(u'.');
    return dot < 0 ? file : file.left(dot);
}

}  // namespace

db::Endpoint ImportWindow::legacyServer(const QString& database) const {
    return {mssqlHostEdit->text(), legacyPort(mssqlPortEdit->text()), mssqlUserEdit->text(),
            mssqlPassEdit->text(), database};
}

void ImportWindow::onTestMSSQL() {
    const db::Endpoint server = legacyServer(mssqlDBEdit->text());
    setStatus(QStringLiteral("测试连接中…"));
    testMSSQLBtn->setEnabled(false);
    auto shown = [this, server](const core::Status& opened) {
        app::queueToGui(this, [this, server, opened] {
            testMSSQLBtn->setEnabled(true);
            const QString line = testText(server, opened);
            logLine(line);
            setStatus(line);
            if (!opened) {
                env_.dialogs->message(mw, Icon::Error, QStringLiteral("测试连接"),
                                      core::gofmt("连接失败：\n%v", opened.error()));
            } else {
                env_.dialogs->message(mw, Icon::Information, QStringLiteral("测试连接"),
                                      QStringLiteral("连接成功 ✔\n") + serverText(server));
            }
        });
    };
    app::startWorker([server, shown, test = env_.engines.testLegacy,
                      logf = logCallback()] { shown(test(server, logf)); },
                     [shown](const core::Error& fault) { shown(core::fail(fault)); });
}

void ImportWindow::onPickMDF() {
    auto picked =
        env_.dialogs->openFile(mw, QStringLiteral("选择老库 SQL Server 数据文件（.mdf）"),
                               QStringLiteral("SQL Server 数据文件 (*.mdf);;所有文件 (*.*)"),
                               core::pathFromField(mdfPathEdit->text()));
    if (!picked) {
        setStatus(core::gofmt("选择文件失败：%v", picked.error()));
        return;
    }
    if (picked->isEmpty()) return;
    mdfPathEdit->setText(*picked);
    if (const QString name = databaseNameOf(*picked); !name.isEmpty()) mdfDBEdit->setText(name);
    fillMSSQLDefaults();
    startAttachMDF(true);
}

void ImportWindow::onAttachMDF() {
    fillMSSQLDefaults();
    startAttachMDF(false);
}

void ImportWindow::fillMSSQLDefaults() {
    const std::pair<QLineEdit*, const char*> defaults[] = {
        {mssqlHostEdit, "localhost"}, {mssqlPortEdit, "1433"}, {mssqlUserEdit, "sa"}};
    for (const auto& [e, value] : defaults) {
        if (e->text().trimmed().isEmpty()) e->setText(QLatin1String(value));
    }
}

void ImportWindow::startAttachMDF(bool silent) {
    const QString title = QStringLiteral("附加 mdf");
    // A prompt: a status text when the attach follows a pick, a box otherwise.
    auto prompt = [&](const QString& status, const QString& box) {
        setStatus(status);
        if (!silent) env_.dialogs->message(mw, Icon::Information, title, box);
    };
    const QString mdfPath = core::pathFromField(mdfPathEdit->text());
    if (mdfPath.isEmpty()) {
        prompt(QStringLiteral("请先选择 mdf 文件"), QStringLiteral("请先选择 .mdf 文件。"));
        return;
    }
    if (!QFileInfo(mdfPath).exists()) {
        setStatus(QStringLiteral("找不到 mdf 文件"));
        env_.dialogs->message(mw, Icon::Error, title,
                              QStringLiteral("找不到 mdf 文件：\n") + mdfPath);
        return;
    }
    const QString dbName = mdfDBEdit->text().trimmed();
    if (dbName.isEmpty()) {
        prompt(QStringLiteral("请填写老库名"),
               QStringLiteral("请填写老库名（默认已从文件名推断）。"));
        return;
    }
    if (mssqlPassEdit->text().trimmed().isEmpty()) {
        const QString hint = QStringLiteral(
            "请在下方「老系统 SQL Server 库」填一次 sa 密码（只填这一次，之后自动记住）。\n\n"
            "主机 / 端口 / 用户 / 数据库都不用填，选完 mdf 会自动补齐并附加。");
        logLine(hint);
        prompt(QStringLiteral("需要先填一次 sa 密码"), hint);
        return;
    }
    if (!requireLogin(!silent)) return;

    const db::TenantInfo store = login->Store;
    const db::Endpoint master = legacyServer(QStringLiteral("master"));
    attachMDFBtn->setEnabled(false);
    setStatus(QStringLiteral("附加 mdf 中…"));
    auto shown = [this, silent, title, store, dbName](const core::Result<bool>& attached,
                                                      const QString& test) {
        app::queueToGui(this, [=, this] {
            attachMDFBtn->setEnabled(true);
            if (!attached) {
                setStatus(core::gofmt("附加失败：%v", attached.error()));
                env_.dialogs->message(
                    mw, Icon::Error, title,
                    core::gofmt("附加失败：\n%v\n\n请确认：\n1. 本机 SQL Server 服务已启动\n2. "
                                "账号是 sa 且有建库权限\n3. 密码正确（第一次使用时请在下方「老系统 "
                                "SQL Server 库」填写）\n4. 端口正确（非 1433 请在下方改）",
                                attached.error()));
                return;
            }
            mssqlDBEdit->setText(dbName);
            persistMSSQLConfig();
            const QString how =
                *attached ? QStringLiteral("原本已附加") : QStringLiteral("本次附加");
            logf("老库 [%s] 就绪（%s），当前门店：%s", dbName, how, store.Name);
            logLine(test);
            setStatus(QStringLiteral("附加完成，当前门店：") + store.Name + QStringLiteral("，") +
                      test);
            if (!silent) {
                env_.dialogs->message(mw, Icon::Information, title,
                                      QStringLiteral("老库 [ ") + dbName + QStringLiteral(" ] ") +
                                          how + QStringLiteral(" ✔\n当前门店：") + store.Name +
                                          QStringLiteral("\n\n") + test);
            }
        });
    };
    app::startWorker(
        [master, mdfPath, dbName, shown, attach = env_.engines.attachMDF,
         test = env_.engines.testLegacy, logf = logCallback()] {
            const core::Result<bool> attached = attach(master, mdfPath, dbName, logf);
            QString tested;
            if (attached) {
                db::Endpoint server = master;
                server.database = dbName;
                tested = testText(server, test(server, logf));
            }
            shown(attached, tested);
        },
        [shown](const core::Error& fault) { shown(core::fail(fault), QString()); });
}

void ImportWindow::persistMSSQLConfig() {
    cfg.MSSQLHost = mssqlHostEdit->text().trimmed();
    if (const auto port = decimalPort(mssqlPortEdit->text().trimmed())) cfg.MSSQLPort = *port;
    cfg.MSSQLUser = mssqlUserEdit->text().trimmed();
    cfg.MSSQLPassword = mssqlPassEdit->text();
    cfg.MSSQLDBName = mssqlDBEdit->text().trimmed();
    if (auto saved = env_.saveSettings(cfg); !saved) {
        logf("保存连接配置失败：%v", saved.error());
    }
}

}  // namespace velmora::ui
