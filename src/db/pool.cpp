#include "db/pool.h"

#include "core/gofmt.h"
#include "core/money.h"
#include "core/text.h"
#include "core/timetext.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QMutex>
#include <QSqlRecord>
#include <QStringDecoder>

#include <atomic>
#include <list>

namespace velmora::db {

using core::errorf;

const Error ErrNoRows = Error::sentinel(QStringLiteral("查询无结果（no rows）"));
const Error ErrRowRead = Error::sentinel(QStringLiteral("读取结果行失败"));
const Error ErrNoSuchColumnOrTable = Error::sentinel(QStringLiteral("老库没有这一列或这张表"));

Error Driver::errorOf(const QSqlError& e) const {
    return sqlError(e);
}

namespace {

QMutex observerMutex;
StatementObserver observer;

void notify(const QString& sql) {
    QMutexLocker lock(&observerMutex);
    if (observer) observer(sql);
}

bool isNumericType(int typeId) {
    switch (typeId) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Long:
        case QMetaType::ULong:
        case QMetaType::Short:
        case QMetaType::UShort:
            return true;
        default:
            return false;
    }
}

QString variantText(const QVariant& v) {
    switch (v.typeId()) {
        case QMetaType::QDateTime: {
            const QDateTime t = v.toDateTime();
            const int ms = t.time().msec();
            return ms == 0 ? core::timeText(t)
                           : core::timeText(t) + QStringLiteral(".%1").arg(ms, 3, 10, QChar(u'0'));
        }
        case QMetaType::QDate:
            return v.toDate().toString(QStringLiteral("yyyy-MM-dd"));
        case QMetaType::QByteArray:
            return QString::fromUtf8(v.toByteArray());
        case QMetaType::Double:
            return core::decimalText(v.toDouble());
        case QMetaType::Float:
            return core::decimalText(v.toFloat());
        default:
            return v.toString();
    }
}

bool isInvalidTime(const QVariant& v) {
    if (v.isNull()) return false;
    switch (v.typeId()) {
        case QMetaType::QDateTime:
            return !v.toDateTime().isValid();
        case QMetaType::QDate:
            return !v.toDate().isValid();
        case QMetaType::QTime:
            return !v.toTime().isValid();
        default:
            return false;
    }
}

// A driver that could not read a date hands an invalid one, which as text
// would pass on as garbage.
Status checkTimes(const ResultSet& rs) {
    for (const QVariantList& row : rs.rows) {
        for (int i = 0; i < row.size(); ++i) {
            if (isInvalidTime(row[i]))
                return core::fail(Error(
                    errorf("读取第 %d 列（%s）失败：驱动返回的日期时间无效", i + 1, rs.columns[i])
                        .text(),
                    ErrRowRead));
        }
    }
    return {};
}

Error nullScan(int col, const char* what) {
    return errorf("读取第 %d 列失败：值为 NULL，不能读作%s", col + 1, what);
}

bool prepareQuery(QSqlQuery& q, const QString& text) {
    q.setForwardOnly(true);
    q.setNumericalPrecisionPolicy(QSql::HighPrecision);
    return q.prepare(text);
}

// Runs the prepared `q` with `params` and reads its rows whole; a failure
// is left in q.lastError() (`rowRead`: while reading the rows).
std::optional<ResultSet> execPrepared(QSqlQuery& q, const Params& params, qint64* affected,
                                      bool& rowRead) {
    rowRead = false;
    for (int i = 0; i < params.size(); ++i) {
        const QVariant& v = params[i];
        const bool nullText = v.typeId() == QMetaType::QString && v.toString().isNull();
        q.bindValue(i, nullText ? QVariant(QStringLiteral("")) : v);
    }
    if (!q.exec()) return std::nullopt;
    ResultSet rs;
    if (q.isSelect()) {
        const QSqlRecord rec = q.record();
        const int n = rec.count();
        for (int i = 0; i < n; ++i) rs.columns << rec.fieldName(i);
        while (q.next()) {
            QVariantList row;
            row.reserve(n);
            for (int i = 0; i < n; ++i) row << q.value(i);
            rs.rows.push_back(std::move(row));
        }
        if (q.lastError().isValid()) {
            rowRead = true;
            return std::nullopt;
        }
    }
    if (affected) *affected = q.numRowsAffected();
    // Kept statements must not hold a cursor (SQLite would refuse the commit).
    q.finish();
    return rs;
}

// The prepared statements of one connection; the most recently used last.
class StatementCache {
public:
    QSqlQuery* find(const QString& text) {
        auto it = index_.find(text);
        if (it == index_.end()) return nullptr;
        order_.splice(order_.end(), order_, it.value());
        return it.value()->query.get();
    }
    QSqlQuery* add(const QString& text, std::unique_ptr<QSqlQuery> query) {
        if (qsizetype(order_.size()) >= statementsPerConnection) {
            index_.remove(order_.front().text);
            order_.pop_front();
        }
        order_.push_back(Entry{text, std::move(query)});
        index_.insert(text, std::prev(order_.end()));
        return order_.back().query.get();
    }
    void erase(const QString& text) {
        auto it = index_.find(text);
        if (it == index_.end()) return;
        order_.erase(it.value());
        index_.erase(it);
    }
    void clear() {
        index_.clear();
        order_.clear();
    }

private:
    struct Entry {
        QString text;
        std::unique_ptr<QSqlQuery> query;
    };
    std::list<Entry> order_;
    QHash<QString, std::list<Entry>::iterator> index_;
};

Result<QVariantList> firstRow(Result<ResultSet> rs) {
    if (!rs) return core::fail(rs.error());
    if (rs->rows.empty()) return core::fail(ErrNoRows);
    return std::move(rs->rows.front());
}

}  // namespace

void setStatementObserver(StatementObserver o) {
    QMutexLocker lock(&observerMutex);
    observer = std::move(o);
}

// Qt's MySQL driver decodes the messages of prepared statements as Latin-1,
// though the server sends UTF-8 ("排期" arrives as "æ\u008e\u0092æ\u009c\u009f"). A
// text that is all Latin-1 and whose bytes are valid multi-byte UTF-8 is
// decoded again; real Latin-1 text almost never forms valid UTF-8.
QString undoLatin1Decoding(const QString& text) {
    bool high = false;
    for (QChar c : text) {
        if (c.unicode() > 0xff) return text;
        high = high || c.unicode() >= 0x80;
    }
    if (!high) return text;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = utf8.decode(text.toLatin1());
    return utf8.hasError() ? text : decoded;
}

Error sqlError(const QSqlError& e) {
    QString text = undoLatin1Decoding(e.databaseText().trimmed());
    if (text.isEmpty()) text = e.driverText().trimmed();
    if (text.isEmpty()) text = e.text().trimmed();
    const QString code = e.nativeErrorCode();
    if (!code.isEmpty() && !text.startsWith(code))
        text = QStringLiteral("Error %1: %2").arg(code, text);
    return Error(text);
}

Result<qint64> int64At(const QVariantList& row, int col) {
    const QVariant& v = row.at(col);
    if (v.isNull()) return core::fail(nullScan(col, "整数"));
    if (isNumericType(v.typeId())) return v.toLongLong();
    if (v.typeId() == QMetaType::Bool) return v.toBool() ? 1 : 0;
    if (v.typeId() == QMetaType::Double) {
        double d = v.toDouble();
        qint64 i = static_cast<qint64>(d);
        if (static_cast<double>(i) == d) return i;
    }
    bool ok = false;
    qint64 i = variantText(v).trimmed().toLongLong(&ok);
    if (!ok) return core::fail(errorf("读取第 %d 列失败：%q 不是整数", col + 1, variantText(v)));
    return i;
}

Result<QString> textAt(const QVariantList& row, int col) {
    const QVariant& v = row.at(col);
    if (v.isNull()) return core::fail(nullScan(col, "文本"));
    return variantText(v);
}

QString nullTextAt(const QVariantList& row, int col) {
    const QVariant& v = row.at(col);
    return v.isNull() ? QString() : variantText(v);
}

Result<std::optional<qint64>> optInt64At(const QVariantList& row, int col) {
    if (row.at(col).isNull()) return std::optional<qint64>();
    VTRY_ASSIGN(qint64 v, int64At(row, col));
    return std::optional<qint64>(v);
}

std::optional<QString> optTextAt(const QVariantList& row, int col) {
    const QVariant& v = row.at(col);
    if (v.isNull()) return std::nullopt;
    return variantText(v);
}

Result<qint64> microAt(const QVariantList& row, int col) {
    const QVariant& v = row.at(col);
    if (v.isNull()) return core::fail(nullScan(col, "数值"));
    const QString text = variantText(v).trimmed();
    const auto micro = text.isEmpty() ? std::nullopt : core::amountChecked(text);
    if (!micro) return core::fail(errorf("读取第 %d 列失败：%q 不是数值", col + 1, variantText(v)));
    return *micro;
}

// ---- Pool ----

struct Pool::Conn {
    QString name;
    bool busy = false;
    bool lost = false;  // the server dropped it: closed when given back
    StatementCache statements;
};

Pool::Pool(std::unique_ptr<Driver> driver, int maxOpen, int maxIdle)
    : driver_(std::move(driver)), maxOpen_(maxOpen), maxIdle_(maxIdle) {}

Pool::~Pool() {
    while (!conns_.empty()) dropConnection(conns_.back()->name);
}

Pool::Conn& Pool::conn(const QString& name) {
    for (auto& c : conns_) {
        if (c->name == name) return *c;
    }
    Q_UNREACHABLE();
}

void Pool::dropConnection(const QString& name) {
    conn(name).statements.clear();  // before the connection they were prepared on
    {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        if (db.isOpen()) db.close();
    }
    QSqlDatabase::removeDatabase(name);
    std::erase_if(conns_, [&](const auto& c) { return c->name == name; });
}

Result<QString> Pool::acquire() {
    for (auto& c : conns_) {
        if (!c->busy) {
            c->busy = true;
            return c->name;
        }
    }
    if (static_cast<int>(conns_.size()) >= maxOpen_) {
        return core::fail(errorf("数据库连接数已达上限（%d）", maxOpen_));
    }
    static std::atomic<quint64> counter{0};
    const QString name = QStringLiteral("velmora-%1").arg(counter.fetch_add(1));
    Status st = driver_->connect(name);
    if (!st) {
        QSqlDatabase::removeDatabase(name);
        return core::fail(st.error());
    }
    auto c = std::make_unique<Conn>();
    c->name = name;
    c->busy = true;
    conns_.push_back(std::move(c));
    return name;
}

void Pool::release(const QString& name) {
    Conn& given = conn(name);
    given.busy = false;
    if (given.lost) return dropConnection(name);
    int idle = 0;
    for (const auto& c : conns_) idle += c->busy ? 0 : 1;
    if (idle > maxIdle_) dropConnection(name);
}

Error Pool::failure(const QString& connName, const QSqlError& e) {
    if (driver_->connectionLost(e)) conn(connName).lost = true;
    return driver_->errorOf(e);
}

Result<QSqlQuery*> Pool::statement(Conn& c, const QString& text) {
    if (QSqlQuery* kept = c.statements.find(text)) return kept;
    auto fresh = std::make_unique<QSqlQuery>(QSqlDatabase::database(c.name, false));
    if (!prepareQuery(*fresh, text)) {  // a refused text is not kept
        return core::fail(failure(c.name, fresh->lastError()));
    }
    return c.statements.add(text, std::move(fresh));
}

Result<ResultSet> Pool::run(const QString& connName, const QString& sql, Params params,
                            qint64* affected) {
    VTRY_ASSIGN(std::optional<QString> text, driver_->translate(sql, params));
    if (!text) {
        if (affected) *affected = 0;
        return ResultSet{};
    }
    notify(*text);
    Conn& c = conn(connName);
    VTRY_ASSIGN(QSqlQuery * q, statement(c, *text));
    bool rowRead = false;
    std::optional<ResultSet> rs = execPrepared(*q, params, affected, rowRead);
    if (rs) {
        VTRY(checkTimes(*rs));
        return std::move(*rs);
    }
    Error err = failure(connName, q->lastError());
    // Prepared again next time: a statement that failed may be in any state.
    c.statements.erase(*text);
    if (rowRead) return core::fail(Error(err.text(), ErrRowRead));
    return core::fail(err);
}

Status Pool::prepareOn(const QString& connName, const QString& sql) {
    Params none;
    VTRY_ASSIGN(std::optional<QString> text, driver_->translate(sql, none));
    if (!text) return {};  // answered without the server: nothing to prepare
    VTRY(statement(conn(connName), *text));
    return {};
}

Status Pool::ping() {
    VTRY_ASSIGN(QString name, acquire());
    release(name);
    return {};
}

Result<ResultSet> Pool::query(const QString& sql, const Params& params) {
    VTRY_ASSIGN(QString name, acquire());
    Result<ResultSet> rs = run(name, sql, params, nullptr);
    release(name);
    return rs;
}

Result<QVariantList> Pool::queryRow(const QString& sql, const Params& params) {
    return firstRow(query(sql, params));
}

Result<qint64> Pool::exec(const QString& sql, const Params& params) {
    VTRY_ASSIGN(QString name, acquire());
    qint64 affected = 0;
    Result<ResultSet> rs = run(name, sql, params, &affected);
    release(name);
    if (!rs) return core::fail(rs.error());
    return affected;
}

Result<Tx> Pool::begin() {
    VTRY_ASSIGN(QString name, acquire());
    notify(QStringLiteral("BEGIN"));
    std::optional<Error> err;
    {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        if (!db.transaction()) err = failure(name, db.lastError());
    }
    if (err) {
        release(name);
        return core::fail(*err);
    }
    return Tx(this, name);
}

// ---- Tx ----

Tx::Tx(Pool* pool, QString conn) : pool_(pool), conn_(std::move(conn)), done_(false) {}

Tx::Tx(Tx&& o) noexcept : pool_(o.pool_), conn_(std::move(o.conn_)), done_(o.done_) {
    o.done_ = true;
    o.pool_ = nullptr;
}

Tx::~Tx() {
    if (!done_) (void)rollback();
}

void Tx::finish() {
    done_ = true;
    if (pool_) pool_->release(conn_);
}

Result<ResultSet> Tx::query(const QString& sql, const Params& params) {
    if (done_) return core::fail(QStringLiteral("事务已结束"));
    return pool_->run(conn_, sql, params, nullptr);
}

Status Tx::prepare(const QString& sql) {
    if (done_) return core::fail(QStringLiteral("事务已结束"));
    return pool_->prepareOn(conn_, sql);
}

Result<QVariantList> Tx::queryRow(const QString& sql, const Params& params) {
    return firstRow(query(sql, params));
}

Result<qint64> Tx::exec(const QString& sql, const Params& params) {
    if (done_) return core::fail(QStringLiteral("事务已结束"));
    qint64 affected = 0;
    Result<ResultSet> rs = pool_->run(conn_, sql, params, &affected);
    if (!rs) return core::fail(rs.error());
    return affected;
}

Status Tx::savepoint(const QString& name) {
    return plain(QStringLiteral("SAVEPOINT ") + name);
}

Status Tx::rollbackToSavepoint(const QString& name) {
    return plain(QStringLiteral("ROLLBACK TO SAVEPOINT ") + name);
}

Status Tx::plain(const QString& sql) {
    if (done_) return core::fail(QStringLiteral("事务已结束"));
    notify(sql);
    QSqlQuery q(QSqlDatabase::database(conn_, false));
    if (!q.exec(sql)) return core::fail(pool_->failure(conn_, q.lastError()));
    return {};
}

Status Tx::commit() {
    if (done_) return core::fail(QStringLiteral("事务已结束"));
    notify(QStringLiteral("COMMIT"));
    std::optional<Error> err;
    {  // the handle must be gone before finish() may remove the connection
        QSqlDatabase db = QSqlDatabase::database(conn_, false);
        if (!db.commit()) {
            err = pool_->failure(conn_, db.lastError());
            db.rollback();
        }
    }
    finish();
    if (err) return core::fail(*err);
    return {};
}

Status Tx::rollback() {
    if (done_) return {};
    notify(QStringLiteral("ROLLBACK"));
    std::optional<Error> err;
    {
        QSqlDatabase db = QSqlDatabase::database(conn_, false);
        if (!db.rollback()) err = pool_->failure(conn_, db.lastError());
    }
    finish();
    if (err) return core::fail(*err);
    return {};
}

}  // namespace velmora::db
