#include "db/mssql_attach.h"
#include "support/legacy_standin.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace velmora;
using velmora::testing::LegacyTest;

namespace {

const QRegularExpression kCreate(QStringLiteral("\\ACREATE DATABASE "));
const QRegularExpression kAttach(QStringLiteral("FOR ATTACH\\z"));
const QRegularExpression kRebuild(QStringLiteral("FOR ATTACH_REBUILD_LOG\\z"));
const QString kLookup = QStringLiteral("SELECT name FROM sys.databases WHERE name = ?");

// Most tests script the server's answers to the attach; unscripted, the
// stand-in opens the files named as the server would.
class AttachTest : public LegacyTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(openLegacy());
        ASSERT_TRUE(dir.isValid());
        standin().clearLog();
    }

    // Creates the files (and, for names ending in "/", folders) in a folder.
    QString folder(const QString& name, const QStringList& entries) {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(QDir().mkpath(path));
        for (const QString& e : entries) {
            if (e.endsWith(u'/')) {
                EXPECT_TRUE(QDir().mkpath(path + u'/' + e));
            } else {
                QFile f(path + u'/' + e);
                EXPECT_TRUE(f.open(QIODevice::WriteOnly));
            }
        }
        return path;
    }

    QStringList creates() const {
        QStringList out;
        for (const QString& s : standin().statements()) {
            if (kCreate.match(s).hasMatch()) out << s;
        }
        return out;
    }

    QTemporaryDir dir;
};

TEST_F(AttachTest, AttachedAlreadyRunsNothingElse) {
    ASSERT_TRUE(standin().setDatabases({QStringLiteral("master"), QStringLiteral("Store")}));
    const QString d = folder(QStringLiteral("other"), {QStringLiteral("Other.mdf")});
    auto got = db::AttachMDF(legacy(), d + QStringLiteral("/Other.mdf"), QStringLiteral("Store"));
    ASSERT_TRUE(got) << text(got.error());
    EXPECT_TRUE(*got);
    EXPECT_EQ(standin().statements(), QStringList{kLookup});
}

TEST_F(AttachTest, FirstStatementNamesTheLogFileFound) {
    // Windows' file names ignore letter case: there the first candidate,
    // "_log.ldf", already finds a Store_log.LDF, and the statement names the
    // file as the candidate spells it, which the server opens the same.
    struct Case {
        const char* label;
        QStringList entries;
        const char* log;         // "" for none
        const char* windowsLog;  // the same on Windows
    };
    const Case cases[] = {
        {"_log.ldf preferred over .ldf",
         {"Store.mdf", "Store_log.ldf", "Store.ldf", "Store_log.LDF"},
         "Store_log.ldf",
         "Store_log.ldf"},
        {".ldf before _log.LDF",
         {"Store.mdf", "Store.ldf", "Store_log.LDF"},
         "Store.ldf",
         "Store_log.ldf"},
        {"_log.LDF last", {"Store.mdf", "Store_log.LDF"}, "Store_log.LDF", "Store_log.ldf"},
        {"a log in capitals only", {"Store.mdf", "STORE_LOG.LDF"}, "", "Store_log.ldf"},
        {"a folder named like the log is passed over",
         {"Store.mdf", "Store_log.ldf/", "Store.ldf"},
         "Store.ldf",
         "Store.ldf"},
        {"no log file", {"Store.mdf", "Other_log.ldf", "Store.mdf.ldf"}, "", ""},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        standin().clearFaults();
        standin().clearLog();
        standin().answerEmpty(kCreate);
        const QString d = folder(QString::number(n++), c.entries);
        auto got =
            db::AttachMDF(legacy(), d + QStringLiteral("/Store.mdf"), QStringLiteral("Store"));
        ASSERT_TRUE(got) << text(got.error());
        EXPECT_FALSE(*got);
#ifdef _WIN32
        const char* log = c.windowsLog;
#else
        const char* log = c.log;
#endif
        QString specs = QStringLiteral("(FILENAME=N'%1/Store.mdf')").arg(d);
        if (*log) specs += QStringLiteral(", (FILENAME=N'%1/%2')").arg(d, QString::fromUtf8(log));
        EXPECT_EQ(
            standin().statements(),
            (QStringList{kLookup,
                         QStringLiteral("CREATE DATABASE [Store] ON %1 FOR ATTACH").arg(specs)}));
    }
}

TEST_F(AttachTest, BracketInNameAndQuoteInPathAreEscaped) {
    standin().answerEmpty(kCreate);
    const QString d = folder(QStringLiteral("O'Brien"), {"St'ore.mdf", "St'ore_log.ldf"});
    QString escaped = d;
    escaped.replace(u'\'', QStringLiteral("''"));
    auto got = db::AttachMDF(legacy(), d + QStringLiteral("/St'ore.mdf"), QStringLiteral("St]ore"));
    ASSERT_TRUE(got) << text(got.error());
    EXPECT_EQ(
        creates(),
        QStringList{QStringLiteral("CREATE DATABASE [St]]ore] ON (FILENAME=N'%1/St''ore.mdf'), "
                                   "(FILENAME=N'%1/St''ore_log.ldf') FOR ATTACH")
                        .arg(escaped)});
    EXPECT_EQ(db::escapeSQLPath(QStringLiteral("a'b''c")), u"a''b''''c");
}

TEST_F(AttachTest, AChineseFolderAttachesOnAServerOfAnotherCollation) {
    // Unscripted: the stand-in opens the files the statement names, reading
    // a plain '…' literal in the Latin code page of such a server.
    standin().setCollation(velmora::testing::LegacyStandIn::Collation::Latin1General);
    const QString d = folder(QStringLiteral("老系统 O'Brien"), {"Store.mdf", "Store_log.ldf"});
    auto got = db::AttachMDF(legacy(), d + QStringLiteral("/Store.mdf"), QStringLiteral("Store"));
    ASSERT_TRUE(got) << text(got.error());
    EXPECT_FALSE(*got);
    EXPECT_EQ(creates().size(), 1);
    auto listed = legacy().queryRow(kLookup, {QStringLiteral("Store")});
    EXPECT_TRUE(listed) << text(listed.error());
}

TEST_F(AttachTest, RefusedAttachIsRetriedWithARebuiltLog) {
    standin().failOn(kAttach, QStringLiteral("log does not match"));
    standin().answerEmpty(kRebuild);
    const QString d = folder(QStringLiteral("s"), {"Store.mdf", "Store_log.ldf"});
    auto got = db::AttachMDF(legacy(), d + QStringLiteral("/Store.mdf"), QStringLiteral("Store"));
    ASSERT_TRUE(got) << text(got.error());
    EXPECT_FALSE(*got);
    const QStringList sent = creates();
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[1], QStringLiteral("CREATE DATABASE [Store] ON (FILENAME=N'%1/Store.mdf') "
                                      "FOR ATTACH_REBUILD_LOG")
                           .arg(d));
}

TEST_F(AttachTest, BothRefusedGivesBothTexts) {
    standin().failOn(kAttach, QStringLiteral("E1"));
    standin().failOn(kRebuild, QStringLiteral("E2"));
    const QString d = folder(QStringLiteral("s"), {"Store.mdf"});
    auto got = db::AttachMDF(legacy(), d + QStringLiteral("/Store.mdf"), QStringLiteral("Store"));
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().text(),
              QStringLiteral("FOR ATTACH 失败：E1；FOR ATTACH_REBUILD_LOG 也失败：E2"));
    EXPECT_EQ(creates().size(), 2);
}

TEST_F(AttachTest, LookupFailureAttemptsNothing) {
    standin().failOn(QRegularExpression(QStringLiteral("sys\\.databases")),
                     QStringLiteral("VIEW SERVER STATE permission denied"));
    auto got =
        db::AttachMDF(legacy(), QStringLiteral("/nowhere/Store.mdf"), QStringLiteral("Store"));
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().text(), u"VIEW SERVER STATE permission denied");
    EXPECT_TRUE(creates().isEmpty());
}

}  // namespace
