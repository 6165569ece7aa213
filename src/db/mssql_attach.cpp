#include "db/mssql_attach.h"

#include "core/gofmt.h"

#include <QStringList>

#include <filesystem>
#include <optional>
#include <system_error>

namespace velmora::db {

namespace {

bool isSeparator(QChar c) {
    return c == u'/' || c == u'\\';
}

bool isRegularCandidate(const QString& path) {
    std::error_code ec;
    const auto st = std::filesystem::status(std::filesystem::path(path.toStdU16String()), ec);
    return !ec && std::filesystem::exists(st) && !std::filesystem::is_directory(st);
}

// The log file beside the data file, joined with the separator the data
// file's path uses, so a Windows path stays one for the server.
std::optional<QString> findLogFile(const QString& mdfPath) {
    qsizetype sep = mdfPath.size() - 1;
    while (sep >= 0 && !isSeparator(mdfPath[sep])) --sep;
    const QString folderPrefix = mdfPath.left(sep + 1);  // "" for a bare file name
    QString base = mdfPath.mid(sep + 1);
    const qsizetype dot = base.lastIndexOf(u'.');
    if (dot >= 0) base.truncate(dot);
    for (const char* suffix : {"_log.ldf", ".ldf", "_log.LDF"}) {
        const QString candidate = folderPrefix + base + QLatin1StringView(suffix);
        if (isRegularCandidate(candidate)) return candidate;
    }
    return std::nullopt;
}

}  // namespace

QString escapeSQLPath(const QString& path) {
    QString out = path;
    return out.replace(u'\'', QStringLiteral("''"));
}

Result<bool> AttachMDF(Pool& master, const QString& mdfPath, const QString& dbName) {
    auto found = master.queryRow(QStringLiteral("SELECT name FROM sys.databases WHERE name = @p1"),
                                 {dbName});
    if (found) return true;
    if (!core::isError(found.error(), ErrNoRows)) return core::fail(found.error());

    QString name = dbName;
    name.replace(u']', QStringLiteral("]]"));
    const QString mdf = escapeSQLPath(mdfPath);

    // N'…': a plain literal takes the server's code page, which garbles a
    // Chinese folder name on a server installed with another collation.
    QStringList specs{core::gofmt("(FILENAME=N'%s')", mdf)};
    if (auto log = findLogFile(mdfPath))
        specs << core::gofmt("(FILENAME=N'%s')", escapeSQLPath(*log));
    auto attached = master.exec(core::gofmt("CREATE DATABASE [%s] ON %s FOR ATTACH", name,
                                            specs.join(QStringLiteral(", "))));
    if (attached) return false;

    auto rebuilt = master.exec(
        core::gofmt("CREATE DATABASE [%s] ON (FILENAME=N'%s') FOR ATTACH_REBUILD_LOG", name, mdf));
    if (rebuilt) return false;
    return core::fail(core::errorf("FOR ATTACH 失败：%v；FOR ATTACH_REBUILD_LOG 也失败：%v",
                                   attached.error(), rebuilt.error()));
}

}  // namespace velmora::db
