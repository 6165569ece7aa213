#include "db/odbc.h"

#include "odbc/client.h"

#include <QDateTime>
#include <QSqlError>
#include <QSqlField>
#include <QSqlRecord>
#include <QSqlResult>

#include <cmath>
#include <optional>

namespace velmora::db {

namespace {

// SQL types of the ODBC headers, which stay out of the Qt side.
enum SqlType : short {
    kBit = -7,
    kTinyInt = -6,
    kBigInt = -5,
    kLongVarBinary = -4,
    kVarBinary = -3,
    kBinary = -2,
    kNumeric = 2,
    kDecimal = 3,
    kInteger = 4,
    kSmallInt = 5,
    kFloat = 6,
    kReal = 7,
    kDouble = 8,
    kDateTime = 9,
    kTypeDate = 91,
    kTypeTime = 92,
    kTypeTimestamp = 93,
    kSsTime2 = -154,
};

QString qText(const std::u16string& s) {
    return QString::fromUtf16(s.data(), qsizetype(s.size()));
}

// The server's number of the error (207, 18456 …) goes as the native code,
// by which the legacy pool tells the schema's answers from other failures
// (db/mssql.h); its text carries no number.
QSqlError qtError(const odbc::Diagnostic& d, QSqlError::ErrorType type) {
    return QSqlError(QString::fromLatin1(d.call), qText(d.text),
                     d.connectionLost ? QSqlError::ConnectionError : type,
                     d.nativeError != 0 ? QString::number(d.nativeError) : QString());
}

// The Qt type a column's values (and its NULL) take.
QMetaType metaTypeOf(short sqlType) {
    switch (sqlType) {
        case kBit:
        case kTinyInt:
        case kSmallInt:
        case kInteger:
        case kBigInt:
            return QMetaType::fromType<qlonglong>();
        case kReal:
            return QMetaType::fromType<float>();
        case kFloat:
        case kDouble:
            return QMetaType::fromType<double>();
        case kTypeDate:
            return QMetaType::fromType<QDate>();
        case kTypeTime:
        case kSsTime2:
            return QMetaType::fromType<QTime>();
        case kTypeTimestamp:
        case kDateTime:
            return QMetaType::fromType<QDateTime>();
        case kBinary:
        case kVarBinary:
        case kLongVarBinary:
            return QMetaType::fromType<QByteArray>();
        default:  // texts, decimal and money
            return QMetaType::fromType<QString>();
    }
}

QTime timeOf(const odbc::Time& t, bool roundToMs) {
    const std::uint32_t ns = t.nanoseconds;
    // datetime keeps 1/300 s, which the server shows rounded to the
    // millisecond (.003, .457, .997); a finer fraction is cut, never carried
    // into the next second.
    const int ms =
        roundToMs ? std::min(999, int(std::lround(double(ns) / 1e6))) : int(ns / 1'000'000);
    return QTime(t.hour, t.minute, t.second, ms);
}

QVariant toVariant(odbc::Value&& v, const odbc::Column& column) {
    struct Visit {
        const odbc::Column& column;
        QVariant operator()(odbc::Null) const { return QVariant(metaTypeOf(column.sqlType)); }
        QVariant operator()(std::int64_t n) const { return QVariant(qlonglong(n)); }
        QVariant operator()(double d) const { return QVariant(d); }
        QVariant operator()(float f) const { return QVariant(f); }
        QVariant operator()(odbc::Decimal& d) const { return QString::fromLatin1(d.digits); }
        QVariant operator()(std::u16string& s) const {
            QString text = qText(s);
            if (text.isNull()) text = QStringLiteral("");  // '' is no NULL
            return text;
        }
        QVariant operator()(odbc::Bytes& b) const {
            return QByteArray(reinterpret_cast<const char*>(b.data()), qsizetype(b.size()));
        }
        QVariant operator()(const odbc::Date& d) const { return QDate(d.year, d.month, d.day); }
        QVariant operator()(const odbc::Time& t) const { return timeOf(t, false); }
        QVariant operator()(const odbc::Timestamp& ts) const {
            return QDateTime(QDate(ts.date.year, ts.date.month, ts.date.day),
                             timeOf(ts.time, column.decimalDigits <= 3));
        }
    };
    return std::visit(Visit{column}, v);
}

odbc::Param toParam(const QVariant& v) {
    if (v.isNull()) return odbc::Null{};
    switch (v.typeId()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::Long:
        case QMetaType::Short:
        case QMetaType::UShort:
            return std::int64_t(v.toLongLong());
        case QMetaType::Bool:
            return v.toBool();
        case QMetaType::Double:
        case QMetaType::Float:
            return v.toDouble();
        case QMetaType::QByteArray: {
            const QByteArray bytes = v.toByteArray();
            const auto* data = reinterpret_cast<const std::byte*>(bytes.constData());
            return odbc::Bytes(data, data + bytes.size());
        }
        default:
            return v.toString().toStdU16String();
    }
}

class OdbcDriver;

// One statement handle. A forward-only result: each row is read whole when
// it is fetched, since the driver gives a column's value only once.
class OdbcResult : public QSqlResult {
public:
    explicit OdbcResult(const OdbcDriver* driver);

protected:
    QVariant data(int i) override { return i >= 0 && i < row_.size() ? row_[i] : QVariant(); }
    bool isNull(int i) override { return data(i).isNull(); }
    bool reset(const QString& query) override;
    bool prepare(const QString& query) override;
    bool exec() override;
    bool fetch(int i) override { return i == at() + 1 && fetchNext(); }
    bool fetchNext() override;
    bool fetchFirst() override { return at() == QSql::BeforeFirstRow && fetchNext(); }
    bool fetchLast() override { return false; }
    int size() override { return -1; }
    int numRowsAffected() override { return stmt_ ? int(stmt_->rowsAffected()) : -1; }
    QSqlRecord record() const override { return record_; }
    void detachFromResultSet() override {
        if (stmt_) stmt_->closeCursor();
        row_.clear();
        values_.clear();
    }

private:
    bool ensureStatement();
    bool fail(const odbc::Diagnostic& d) {
        setLastError(qtError(d, QSqlError::StatementError));
        return false;
    }
    bool started(const odbc::Status& st);

    const OdbcDriver* driver_;
    std::optional<odbc::Statement> stmt_;
    bool prepared_ = false;
    QSqlRecord record_;
    QVariantList row_;
    std::vector<odbc::Value> values_;
};

class OdbcDriver : public QSqlDriver {
public:
    explicit OdbcDriver(int timeoutSeconds) : timeout_(timeoutSeconds) {}
    ~OdbcDriver() override { close(); }

    bool hasFeature(DriverFeature f) const override {
        switch (f) {
            case PreparedQueries:
            case PositionalPlaceholders:
            case Unicode:
            case BLOB:
            case Transactions:
                return true;
            default:
                return false;
        }
    }

    bool open(const QString& connectionString, const QString&, const QString&, const QString&, int,
              const QString&) override {
        close();
        auto c = odbc::Connection::open(connectionString.toStdU16String(), timeout_);
        if (!c) {
            setLastError(qtError(c.error(), QSqlError::ConnectionError));
            setOpenError(true);
            return false;
        }
        conn_.emplace(std::move(*c));
        setOpen(true);
        setOpenError(false);
        return true;
    }

    void close() override {
        conn_.reset();
        if (isOpen()) setOpen(false);
    }

    QSqlResult* createResult() const override { return new OdbcResult(this); }

    bool beginTransaction() override { return checked(autocommit(false)); }
    bool commitTransaction() override { return endTransaction(true); }
    bool rollbackTransaction() override { return endTransaction(false); }

    odbc::Connection* connection() const { return conn_ ? &*conn_ : nullptr; }

private:
    odbc::Status autocommit(bool on) {
        if (!conn_) return std::unexpected(notOpen());
        return conn_->setAutocommit(on);
    }

    bool endTransaction(bool commit) {
        if (!conn_) return checked(std::unexpected(notOpen()));
        const odbc::Status ended = conn_->endTransaction(commit);
        const odbc::Status back = autocommit(true);
        return checked(ended ? back : ended);
    }

    bool checked(const odbc::Status& st) {
        if (st) return true;
        setLastError(qtError(st.error(), QSqlError::TransactionError));
        return false;
    }

    static odbc::Diagnostic notOpen() {
        odbc::Diagnostic d;
        d.text = u"连接未打开";
        d.connectionLost = true;
        return d;
    }

    int timeout_;
    // mutable: Qt hands statements a const driver.
    mutable std::optional<odbc::Connection> conn_;
};

OdbcResult::OdbcResult(const OdbcDriver* driver) : QSqlResult(driver), driver_(driver) {}

bool OdbcResult::ensureStatement() {
    if (stmt_) return true;
    odbc::Connection* c = driver_->connection();
    if (!c) {
        setLastError(QSqlError(QStringLiteral("SQLAllocHandle"), QStringLiteral("连接未打开"),
                               QSqlError::ConnectionError));
        return false;
    }
    auto s = c->statement();
    if (!s) return fail(s.error());
    stmt_.emplace(std::move(*s));
    return true;
}

bool OdbcResult::started(const odbc::Status& st) {
    row_.clear();
    record_.clear();
    if (!st) return fail(st.error());
    for (const odbc::Column& c : stmt_->columns()) record_.append(QSqlField(qText(c.name)));
    setSelect(!stmt_->columns().empty());
    setActive(true);
    return true;
}

bool OdbcResult::reset(const QString& query) {
    setQuery(query);
    setActive(false);
    setAt(QSql::BeforeFirstRow);
    prepared_ = false;
    if (!ensureStatement()) return false;
    return started(stmt_->execDirect(query.toStdU16String()));
}

bool OdbcResult::prepare(const QString& query) {
    setQuery(query);
    setActive(false);
    setAt(QSql::BeforeFirstRow);
    // Prepared at the first execution with parameters: one without goes as
    // a batch.
    prepared_ = false;
    return ensureStatement();
}

bool OdbcResult::exec() {
    setActive(false);
    setAt(QSql::BeforeFirstRow);
    if (!ensureStatement()) return false;
    const QVariantList& values = boundValues();
    if (values.isEmpty()) {
        // A plain batch: nothing to prepare, and statements such as an attach
        // need no prepared call around them.
        prepared_ = false;
        return started(stmt_->execDirect(lastQuery().toStdU16String()));
    }
    if (!prepared_) {
        if (auto st = stmt_->prepare(lastQuery().toStdU16String()); !st) return fail(st.error());
        prepared_ = true;
    }
    std::vector<odbc::Param> params;
    params.reserve(size_t(values.size()));
    for (const QVariant& v : values) params.push_back(toParam(v));
    return started(stmt_->execute(params));
}

bool OdbcResult::fetchNext() {
    if (!stmt_ || stmt_->columns().empty()) return false;
    auto more = stmt_->fetch(values_);
    if (!more) return fail(more.error());
    if (!*more) return false;
    const std::vector<odbc::Column>& columns = stmt_->columns();
    QVariantList row(qsizetype(columns.size()));
    for (size_t i = 0; i < columns.size(); ++i)
        row[qsizetype(i)] = toVariant(std::move(values_[i]), columns[i]);
    row_ = std::move(row);
    setAt(at() + 1);
    return true;
}

}  // namespace

QSqlDriver* newOdbcDriver(int timeoutSeconds) {
    return new OdbcDriver(timeoutSeconds);
}

}  // namespace velmora::db
