#include "support/tds_door.h"

#include "core/gofmt.h"
#include "support/loopback.h"
#include "support/tds_values.h"
#include "support/tds_wire.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <list>
#include <map>
#include <mutex>
#include <thread>

namespace velmora::testing::tds {

using core::gofmt;
using wire::Reader;
using wire::Writer;

namespace {

// What the door says it is: a SQL Server 2012 (11.0.7001) speaking TDS 7.4.
constexpr quint32 kTds74 = 0x74000004;
constexpr quint8 kVersion[] = {11, 0, 0x1B, 0x59};  // major, minor, build (big-endian)
const QString kServerName = QStringLiteral("LEGACYDOOR");

// Before the login is answered both sides use 4,096-byte packets; the
// client asks for its size in LOGIN7 and the door grants it.
constexpr int kLoginPacketSize = 4096;
// A request larger than this is taken for a broken stream.
constexpr qsizetype kMaxMessage = 256 << 20;

// The procedures the door runs, by name (a ProcID is named by procName).
enum class Proc { ExecuteSql, Prepare, Execute, PrepExec, Unprepare };

std::optional<Proc> procByName(const QString& name) {
    QString n = name.toLower();
    for (const char* prefix : {"master..", "master.dbo.", "master.sys.", "sys.", "dbo."}) {
        if (n.startsWith(QLatin1String(prefix))) n = n.mid(qsizetype(strlen(prefix)));
    }
    static const std::map<QString, Proc> known = {
        {QStringLiteral("sp_executesql"), Proc::ExecuteSql},
        {QStringLiteral("sp_prepare"), Proc::Prepare},
        {QStringLiteral("sp_execute"), Proc::Execute},
        {QStringLiteral("sp_prepexec"), Proc::PrepExec},
        {QStringLiteral("sp_unprepare"), Proc::Unprepare},
    };
    const auto it = known.find(n);
    return it == known.end() ? std::nullopt : std::optional(it->second);
}

// The name of a ProcID: the cursor procedures (1 to 9) and sp_prepexecrpc
// (14) are not the door's, but their errors name them.
QString procName(quint16 id) {
    static const char* const names[] = {
        "sp_cursor",         "sp_cursoropen",      "sp_cursorprepare", "sp_cursorexecute",
        "sp_cursorprepexec", "sp_cursorunprepare", "sp_cursorfetch",   "sp_cursoroption",
        "sp_cursorclose",    "sp_executesql",      "sp_prepare",       "sp_execute",
        "sp_prepexec",       "sp_prepexecrpc",     "sp_unprepare"};
    return id >= 1 && id <= std::size(names) ? QString::fromLatin1(names[id - 1])
                                             : QString::number(id);
}

// ---- Tokens ----

void writeMessage(Writer& w, quint8 token, qint32 number, quint8 state, quint8 severity,
                  const QString& text) {
    Writer body;
    body.i32(number);
    body.u8(state);
    body.u8(severity);
    body.usVarchar(text);
    body.bVarchar(kServerName);
    body.bVarchar(QString());  // procedure
    body.i32(1);               // line
    w.lengthPrefixed(token, body.data());
}

void writeError(Writer& w, const ServerError& e) {
    writeMessage(w, wire::Error, e.number, e.state, e.severity, e.message);
}

void writeDone(Writer& w, quint8 token, quint16 status, quint16 cmd, qint64 count) {
    w.u8(token);
    w.u16(status);
    w.u16(cmd);
    w.u64(quint64(count));
}

void writeEnvChange(Writer& w, quint8 type, const QString& now, const QString& before) {
    Writer body;
    body.u8(type);
    body.bVarchar(now);
    body.bVarchar(before);
    w.lengthPrefixed(wire::EnvChange, body.data());
}

void writeEnvChangeBytes(Writer& w, quint8 type, const QByteArray& now, const QByteArray& before) {
    Writer body;
    body.u8(type);
    body.u8(quint8(now.size()));
    body.bytes(now);
    body.u8(quint8(before.size()));
    body.bytes(before);
    w.lengthPrefixed(wire::EnvChange, body.data());
}

QByteArray descriptorBytes(quint64 descriptor) {
    Writer w;
    w.u64(descriptor);
    return w.take();
}

// ENVCHANGE types.
constexpr quint8 kEnvDatabase = 1, kEnvLanguage = 2, kEnvPacketSize = 4, kEnvCollation = 7,
                 kEnvBeginTransaction = 8, kEnvCommitTransaction = 9, kEnvRollbackTransaction = 10;

// The ALL_HEADERS header that names the transaction a request runs in.
constexpr quint16 kTransactionDescriptorHeader = 2;

// Transaction manager request types.
constexpr quint16 kTmBegin = 5, kTmCommit = 7, kTmRollback = 8;

// ---- Session statements the door answers itself ----

// The ON/OFF options a SET may change at the door: NOCOUNT, which it keeps,
// and those that change nothing it models. An ODBC session has the ANSI
// options on (and IMPLICIT_TRANSACTIONS off): the other value would change
// what a statement means, so that SET is the backend's.
struct SetOption {
    const char* name;
    bool on;   // SET ... ON is harmless
    bool off;  // SET ... OFF is harmless
};
constexpr SetOption kSetOptions[] = {
    {"NOCOUNT", true, true},
    {"ARITHABORT", true, true},
    {"ARITHIGNORE", true, true},
    {"XACT_ABORT", true, true},
    {"ANSI_NULLS", true, false},
    {"ANSI_PADDING", true, false},
    {"ANSI_WARNINGS", true, false},
    {"ANSI_NULL_DFLT_ON", true, false},
    {"CONCAT_NULL_YIELDS_NULL", true, false},
    {"QUOTED_IDENTIFIER", true, false},
    {"IMPLICIT_TRANSACTIONS", false, true},
    {"CURSOR_CLOSE_ON_COMMIT", false, true},
    {"NUMERIC_ROUNDABORT", false, true},
    {"FMTONLY", false, true},
};

bool harmless(const QString& option, bool on) {
    for (const SetOption& o : kSetOptions) {
        if (option.compare(QLatin1String(o.name), Qt::CaseInsensitive) == 0)
            return on ? o.on : o.off;
    }
    return false;
}

// What a batch of SET statements alone does at the door. nullopt for a
// batch with anything else, which goes to the backend.
struct DoorSets {
    std::optional<qint64> textSize;
    std::optional<bool> nocount;
};

std::optional<DoorSets> doorSets(const QString& sql) {
    static const QRegularExpression set(
        QStringLiteral(
            R"(\s*SET\s+(?:TEXTSIZE\s+([+-]?[0-9]{1,10}))"
            R"(|([A-Z_]+(?:\s*,\s*[A-Z_]+)*)\s+(ON|OFF))"
            R"(|LANGUAGE\s+(?:us_english|N?'us_english'|\[us_english\]))"
            R"(|DATEFORMAT\s+mdy|DATEFIRST\s+7|LOCK_TIMEOUT\s+-?[0-9]+)"
            R"(|DEADLOCK_PRIORITY\s+(?:LOW|NORMAL|HIGH|-?[0-9]+))"
            R"(|TRANSACTION\s+ISOLATION\s+LEVEL\s+(?:READ\s+UNCOMMITTED|READ\s+COMMITTED)"
            R"(|REPEATABLE\s+READ|SNAPSHOT|SERIALIZABLE)))"
            R"(\s*;?\s*)"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression comma(QStringLiteral(R"(\s*,\s*)"));
    if (sql.trimmed().isEmpty()) return std::nullopt;
    DoorSets out;
    for (qsizetype at = 0; at < sql.size();) {
        const auto m = set.match(sql, at, QRegularExpression::NormalMatch,
                                 QRegularExpression::AnchorAtOffsetMatchOption);
        if (!m.hasMatch()) return std::nullopt;
        at = m.capturedEnd();
        if (m.capturedLength(1) > 0) out.textSize = m.captured(1).toLongLong();
        if (m.capturedLength(2) == 0) continue;
        const bool on = m.captured(3).compare(u"ON", Qt::CaseInsensitive) == 0;
        for (const QString& option : m.captured(2).split(comma)) {
            if (!harmless(option, on)) return std::nullopt;
            if (option.compare(u"NOCOUNT", Qt::CaseInsensitive) == 0) out.nocount = on;
        }
    }
    return out;
}

// What a transaction manager request did to the transaction.
enum class TransactionStep { Begin, Commit, Rollback };

// ---- A response on its way ----

// How a response went: whole, stopped by an attention, or not at all (the
// connection is gone).
enum class Sent { Whole, Cancelled, Lost };

// One response and the ends of its tokens: an attention stops it at a
// token's end, a drop in the middle of its first rows. Its bytes go out in
// packets as soon as a packet is full and more follows, so that the client
// reads the first rows of a long result while the door writes the others;
// `w` holds those not sent yet.
struct Response {
    Writer w;
    qsizetype sent = 0;                // bytes that went before w's first
    std::vector<qsizetype> tokenEnds;  // in the whole response, as the rows' bounds
    qsizetype rowsBegin = -1;
    qsizetype rowsEnd = -1;
    // The connection is dropped in the middle of its rows (or before them):
    // nothing goes before the whole response is written.
    std::optional<Drop> drop;
    // How it ended, once it did: later bytes go nowhere.
    std::optional<Sent> ended;

    qsizetype size() const { return sent + w.size(); }
    void mark() { tokenEnds.push_back(size()); }
};

struct Message {
    quint8 type = 0;
    bool ignored = false;  // the client gave up sending it
    QByteArray payload;
};

struct Prepared {
    QString sql;
    std::vector<Param> declared;  // in order, without values
};

// A statement to drop the connection on, and how.
struct DropRule {
    QRegularExpression pattern;
    Drop how;
    int matched = 0;  // statements that matched it so far
};

// What every connection of a door shares: the backend and the statements to
// drop the connection on.
struct Shared {
    std::shared_ptr<Backend> backend;
    std::mutex mutex;
    std::vector<DropRule> drops;
    std::vector<Door::Request> requests;
    // Closes every connection but the one on `fd` (set by the door).
    std::function<void(const loopback::Socket* self)> closeOthers;

    void note(Door::Call call, const QString& sql) {
        std::lock_guard lock(mutex);
        requests.push_back({call, sql});
    }

    // How the connection on `self` is dropped on `sql`, if it is: the first
    // rule whose turn it is. Every rule that matches counts the statement.
    std::optional<Drop> dropFor(const QString& sql, const loopback::Socket* self) {
        std::optional<Drop> out;
        {
            std::lock_guard lock(mutex);
            for (DropRule& rule : drops) {
                if (!rule.pattern.match(sql).hasMatch()) continue;
                ++rule.matched;
                if (!out && (rule.how.nth == 0 || rule.how.nth == rule.matched)) out = rule.how;
            }
        }
        if (out && out->everyConnection && closeOthers) closeOthers(self);
        return out;
    }
};

// One client connection: its socket, its server session and what the door
// keeps of it (packet size, text size, prepared statements, transaction).
class Connection {
public:
    Connection(loopback::Socket& socket, Shared& state, quint16 spid)
        : socket_(socket), state_(state), spid_(spid) {}

    void run() {
        if (preLogin() && login()) serve();
        socket_.shutdown();
    }

private:
    // ---- Transport ----

    bool readExact(char* p, size_t n) { return socket_.receiveExact(p, n); }

    // One packet: its type, status and payload.
    bool readPacket(quint8& type, quint8& status, QByteArray& payload) {
        char header[wire::kHeaderSize];
        if (!readExact(header, sizeof header)) return false;
        type = quint8(header[0]);
        status = quint8(header[1]);
        const int length = quint8(header[2]) << 8 | quint8(header[3]);
        if (length < wire::kHeaderSize) return false;
        payload.resize(length - wire::kHeaderSize);
        return readExact(payload.data(), size_t(payload.size()));
    }

    // A whole request: its packets up to the one marked end of message.
    std::optional<Message> readMessage() {
        if (!queued_.empty()) {
            Message m = std::move(queued_.front());
            queued_.pop_front();
            return m;
        }
        Message m;
        for (bool first = true;; first = false) {
            quint8 type = 0, status = 0;
            QByteArray payload;
            if (!readPacket(type, status, payload)) return std::nullopt;
            if (first) m.type = type;
            if (type != m.type || m.payload.size() + payload.size() > kMaxMessage) {
                return std::nullopt;
            }
            m.payload += payload;
            if (status & wire::Ignore) m.ignored = true;
            if (status & wire::EndOfMessage) return m;
        }
    }

    bool sendAll(const char* p, size_t n) { return socket_.sendAll(p, n); }

    bool sendPacket(const char* p, qsizetype n, bool last) {
        QByteArray packet;
        packet.reserve(wire::kHeaderSize + n);
        packet.append(char(wire::TabularResult));
        packet.append(char(last ? wire::EndOfMessage : 0));
        packet.append(char((n + wire::kHeaderSize) >> 8));
        packet.append(char((n + wire::kHeaderSize) & 0xff));
        packet.append(char(spid_ >> 8));
        packet.append(char(spid_ & 0xff));
        packet.append(char(packetId_++));
        packet.append('\0');
        packet.append(p, n);
        return sendAll(packet.constData(), size_t(packet.size()));
    }

    // Whether an attention came in; any other request that came in the
    // meantime waits for its turn.
    bool attentionArrived() {
        for (;;) {
            if (!socket_.waitReadable(std::chrono::milliseconds(0))) return false;
            auto m = readMessage();
            if (!m) return false;  // the next read sees the end too
            if (m->type == wire::Attention) return true;
            queued_.push_back(std::move(*m));
        }
    }

    // Sends what the response holds in packets of the session's size: all of
    // it (the last packet marked as the end of the message), or with
    // `whole` false the full packets that more bytes follow. An attention
    // stops it at the end of the token being sent and acknowledges itself.
    // A response the connection is dropped on goes only whole, and then only
    // up to the middle of its rows.
    Sent put(Response& r, bool whole) {
        if (r.ended) return *r.ended;
        if (r.drop && !whole) return Sent::Whole;
        const QByteArray& data = r.w.data();
        const qsizetype room = packetSize_ - wire::kHeaderSize;
        if (r.sent == 0) packetId_ = 1;
        std::optional<qsizetype> dropAt;  // in `data`
        if (r.drop && r.drop->rowsPart < 0) {
            dropAt = 0;
        } else if (r.drop) {
            const qsizetype begin = std::max<qsizetype>(r.rowsBegin, 0);
            const qsizetype end = std::max(r.rowsEnd, begin);
            const double part = std::clamp(r.drop->rowsPart, 0.0, 1.0);
            dropAt = begin + qsizetype(double(end - begin) * part) - r.sent;
        }
        qsizetype at = 0;
        while (whole ? at < data.size() : data.size() - at > room) {
            if (!dropAt && attentionArrived()) return *(r.ended = cancel(r, at));
            const qsizetype n = std::min(room, data.size() - at);
            if (dropAt && at + n >= *dropAt) {
                if (*dropAt > at) sendPacket(data.constData() + at, *dropAt - at, false);
                return *(r.ended = Sent::Lost);
            }
            if (!sendPacket(data.constData() + at, n, at + n == data.size())) {
                return *(r.ended = Sent::Lost);
            }
            at += n;
        }
        if (whole) return *(r.ended = Sent::Whole);
        r.w.dropFront(at);
        r.sent += at;
        // A cancel looks for the end of a token not sent yet.
        r.tokenEnds.erase(r.tokenEnds.begin(),
                          std::lower_bound(r.tokenEnds.begin(), r.tokenEnds.end(), r.sent));
        return Sent::Whole;
    }

    Sent send(Response& r) { return put(r, true); }
    // What the response holds but the last packet's worth, while more is written.
    Sent flush(Response& r) { return put(r, false); }

    // The rest of the token at `at` in r.w (a client reads tokens whole),
    // then the acknowledgement.
    Sent cancel(const Response& r, qsizetype at) {
        const qsizetype from = r.sent + at;
        qsizetype end = from;
        for (qsizetype e : r.tokenEnds) {
            if (e >= from) {
                end = e;
                break;
            }
        }
        Writer rest;
        rest.bytes(r.w.data().constData() + at, end - from);
        writeDone(rest, wire::Done, wire::DoneAttention, 0, 0);
        const QByteArray& data = rest.data();
        const qsizetype room = packetSize_ - wire::kHeaderSize;
        for (qsizetype at = 0; at < data.size(); at += room) {
            const qsizetype n = std::min(room, data.size() - at);
            if (!sendPacket(data.constData() + at, n, at + n == data.size())) return Sent::Lost;
        }
        return Sent::Cancelled;
    }

    // ---- Login ----

    bool preLogin() {
        auto m = readMessage();
        if (!m || m->type != wire::PreLogin) return false;
        // The client's options are only checked to be there: the answer is
        // the same for every client, encryption not supported.
        struct Option {
            quint8 token;
            QByteArray data;
        };
        const Option options[] = {
            {0x00, QByteArray(reinterpret_cast<const char*>(kVersion), 4) + QByteArray(2, '\0')},
            {0x01, QByteArray(1, '\x02')},  // ENCRYPT_NOT_SUP
            {0x02, QByteArray(1, '\0')},    // instance: the default
            {0x03, QByteArray()},           // thread id
            {0x04, QByteArray(1, '\0')},    // MARS off
        };
        Writer head, data;
        const qsizetype headSize = qsizetype(std::size(options)) * 5 + 1;
        for (const Option& o : options) {
            const qsizetype offset = headSize + data.size();
            head.u8(o.token);
            head.u8(quint8(offset >> 8));
            head.u8(quint8(offset & 0xff));
            head.u8(quint8(o.data.size() >> 8));
            head.u8(quint8(o.data.size() & 0xff));
            data.bytes(o.data);
        }
        head.u8(0xFF);
        Response r;
        r.w.bytes(head.data());
        r.w.bytes(data.data());
        return send(r) == Sent::Whole;
    }

    // A LOGIN7 field: its offset and length in UTF-16 units at `at`.
    static QString field(const QByteArray& login, int at) {
        Reader r(login, at);
        const quint16 offset = r.u16();
        const quint16 length = r.u16();
        Reader text(login, offset);
        const QString s = text.ucs2(length);
        return r.ok() && text.ok() ? s : QString();
    }

    // The password as LOGIN7 carries it: each byte's nibbles swapped, then
    // XORed with 0xA5.
    static QString password(const QByteArray& login) {
        Reader r(login, 44);
        const quint16 offset = r.u16();
        const quint16 length = r.u16();
        QByteArray raw = Reader(login, offset).bytes(length * 2);
        for (char& c : raw) {
            const quint8 b = quint8(c) ^ 0xA5;
            c = char(quint8(b << 4 | b >> 4));
        }
        return QString(reinterpret_cast<const QChar*>(raw.constData()), raw.size() / 2);
    }

    // Whether the client sent a feature extension (FeatureExt) with any feature.
    static bool asksFeatures(const QByteArray& login) {
        if (login.size() < 94 || !(quint8(login[27]) & 0x10)) return false;
        Reader r(login, 56);
        const quint16 offset = r.u16();
        Reader pointer(login, offset);
        const quint32 at = pointer.u32();
        Reader ext(login, at);
        return pointer.ok() && ext.ok() && !ext.atEnd() && ext.peek() != 0xFF;
    }

    bool login() {
        auto m = readMessage();
        if (!m || m->type != wire::Login7 || m->payload.size() < 94) return false;
        const QByteArray& p = m->payload;
        Reader fixed(p);
        fixed.skip(8);
        const quint32 requested = fixed.u32();
        Login login;
        login.hostName = field(p, 36);
        login.user = field(p, 40);
        login.password = password(p);
        login.appName = field(p, 48);
        login.database = field(p, 68);

        auto session = state_.backend->open(login);
        Response r;
        if (!session) {
            writeError(r.w, session.error());
            writeDone(r.w, wire::Done, wire::DoneError, 0, 0);
            send(r);
            return false;
        }
        session_ = std::move(*session);

        const qsizetype granted =
            requested == 0 ? kLoginPacketSize : std::clamp<qsizetype>(requested, 512, 32767);
        const QString database = session_->database();
        writeEnvChange(r.w, kEnvDatabase, database, QStringLiteral("master"));
        writeMessage(r.w, wire::Info, 5701, 2, 0,
                     gofmt("Changed database context to '%s'.", database));
        Writer collation;
        values::writeCollation(collation, session_->codePage());
        writeEnvChangeBytes(r.w, kEnvCollation, collation.data(), {});
        writeEnvChange(r.w, kEnvLanguage, QStringLiteral("us_english"), QString());
        writeEnvChange(r.w, kEnvPacketSize, QString::number(granted),
                       QString::number(kLoginPacketSize));
        writeMessage(r.w, wire::Info, 5703, 1, 0,
                     QStringLiteral("Changed language setting to us_english."));
        Writer ack;
        ack.u8(1);  // interface: T-SQL
        for (int shift = 24; shift >= 0; shift -= 8) ack.u8(quint8(kTds74 >> shift));
        ack.bVarchar(QStringLiteral("Microsoft SQL Server"));
        for (quint8 b : kVersion) ack.u8(b);
        r.w.lengthPrefixed(wire::LoginAck, ack.data());
        // A server acknowledges the features it supports; the door supports
        // none of those a client may ask for (session recovery, UTF-8 ...).
        if (asksFeatures(p)) {
            r.w.u8(wire::FeatureExtAck);
            r.w.u8(0xFF);
        }
        writeDone(r.w, wire::Done, wire::DoneFinal, 0, 0);
        if (send(r) != Sent::Whole) return false;
        packetSize_ = granted;
        return true;
    }

    // ---- Requests ----

    void serve() {
        for (;;) {
            auto m = readMessage();
            if (!m) return;
            if (m->type == wire::Attention) {
                // Nothing is running: the answer was sent whole before the
                // client asked to stop.
                Response r;
                writeDone(r.w, wire::Done, wire::DoneAttention, 0, 0);
                if (send(r) == Sent::Lost) return;
                continue;
            }
            if (m->ignored) {
                Response r;
                writeDone(r.w, wire::Done, wire::DoneError, 0, 0);
                if (send(r) == Sent::Lost) return;
                continue;
            }
            Reader r(m->payload);
            if (m->type == wire::SqlBatch || m->type == wire::Rpc ||
                m->type == wire::TransactionManager) {
                const auto descriptor = transactionDescriptor(r);
                if (!descriptor) return;
                // As the server, the door runs no request that names another
                // transaction than the session's.
                if (*descriptor != transaction_) {
                    Response out;
                    writeError(out.w, ServerError{3989, 1, 16,
                                                  QStringLiteral(
                                                      "New request is not allowed to start because "
                                                      "it should come with valid transaction "
                                                      "descriptor.")});
                    out.mark();
                    writeDone(out.w, wire::Done, wire::DoneError, 0, 0);
                    if (send(out) == Sent::Lost) return;
                    continue;
                }
            }
            if (!r.ok()) return;
            Sent sent = Sent::Lost;
            switch (m->type) {
                case wire::SqlBatch:
                    sent = batch(r.ucs2(r.left() / 2));
                    break;
                case wire::Rpc:
                    sent = rpc(r);
                    break;
                case wire::TransactionManager:
                    sent = transaction(r);
                    break;
                default:
                    return;  // not a request a logged-in client sends
            }
            if (sent == Sent::Lost) return;
        }
    }

    // ALL_HEADERS, read past: the transaction descriptor it carries (0 for
    // none); nullopt when it is malformed.
    static std::optional<quint64> transactionDescriptor(Reader& r) {
        const qsizetype start = r.pos();
        const quint32 total = r.u32();
        quint64 descriptor = 0;
        while (r.ok() && r.pos() < start + qsizetype(total)) {
            const qsizetype at = r.pos();
            const quint32 length = r.u32();
            const quint16 type = r.u16();
            if (length < 6) return std::nullopt;
            if (type == kTransactionDescriptorHeader) descriptor = r.u64();
            r.skip(at + qsizetype(length) - r.pos());
        }
        if (!r.ok() || r.pos() != start + qsizetype(total)) return std::nullopt;
        return descriptor;
    }

    quint16 doneCount() const { return nocount_ ? 0 : wire::DoneCount; }

    // One statement's outcome as the tokens of one result, ending in DONE
    // (a batch) or DONEINPROC (inside an RPC); whether it failed. Its rows go
    // out as they are written.
    bool writeAnswer(Response& r, const Reply<Answer>& answer, bool inProc) {
        const quint8 done = inProc ? wire::DoneInProc : wire::Done;
        const quint16 more = inProc ? wire::DoneMore : 0;
        if (!answer) {
            writeError(r.w, answer.error());
            r.mark();
            writeDone(r.w, done, more | wire::DoneError, 0, 0);
            r.mark();
            return true;
        }
        if (!answer->rows || answer->rows->columns.empty()) {
            const bool counted = answer->affected >= 0;
            writeDone(r.w, done, more | (counted ? doneCount() : 0), 0,
                      counted ? answer->affected : 0);
            r.mark();
            return false;
        }
        const Rows& rows = *answer->rows;
        r.w.u8(wire::ColMetadata);
        r.w.u16(quint16(rows.columns.size()));
        for (const Column& c : rows.columns) values::writeColumn(r.w, c);
        r.mark();
        r.rowsBegin = r.size();
        qint64 sent = 0;
        std::optional<ServerError> unconverted;
        const RowWriter write = [&](const std::vector<Value>& row) {
            static const Value null;
            const qsizetype start = r.w.size();
            r.w.u8(wire::Row);
            for (size_t i = 0; i < rows.columns.size(); ++i) {
                auto written = values::writeValue(r.w, rows.columns[i],
                                                  i < row.size() ? row[i] : null, textSize_);
                if (written) continue;
                // The server has sent the rows before; this one goes no further.
                r.w.truncate(start);
                unconverted = written.error();
                return false;
            }
            ++sent;
            r.mark();
            return flush(r) == Sent::Whole;
        };
        bool going = true;
        for (const auto& row : rows.rows) {
            if (!(going = write(row))) break;
        }
        std::optional<ServerError> broke;
        if (going && rows.more) broke = rows.more(write);
        r.rowsEnd = r.size();
        if (const auto& failure = unconverted ? unconverted : broke) {
            writeError(r.w, *failure);
            r.mark();
            writeDone(r.w, done, more | wire::DoneError | doneCount(), wire::kCmdSelect, sent);
            r.mark();
            return true;
        }
        writeDone(r.w, done, more | doneCount(), wire::kCmdSelect, sent);
        r.mark();
        return false;
    }

    Sent batch(const QString& sql) {
        Response r;
        if (auto sets = doorSets(sql)) {
            if (sets->textSize) {
                const qint64 n = *sets->textSize;
                if (n < -1 || n > 2147483647) {
                    writeError(
                        r.w,
                        ServerError{8115, 1, 16,
                                    QStringLiteral("Arithmetic overflow error for SET TEXTSIZE.")});
                    r.mark();
                    writeDone(r.w, wire::Done, wire::DoneError, 0, 0);
                    return send(r);
                }
                textSize_ = n == 0 ? values::kDefaultTextSize : n;
            }
            if (sets->nocount) nocount_ = *sets->nocount;
            writeDone(r.w, wire::Done, wire::DoneFinal, 0, 0);
            return send(r);
        }
        state_.note(Door::Call::Batch, sql);
        r.drop = state_.dropFor(sql, &socket_);
        writeAnswer(r, session_->execute(sql, {}), false);
        return send(r);
    }

    // The ENVCHANGE of a transaction that began or ended.
    void noteTransaction(Writer& w, TransactionStep step) {
        if (step == TransactionStep::Begin) {
            transaction_ = nextTransaction_++;
            writeEnvChangeBytes(w, kEnvBeginTransaction, descriptorBytes(transaction_), {});
        } else if (transaction_ != 0) {
            writeEnvChangeBytes(
                w,
                step == TransactionStep::Commit ? kEnvCommitTransaction : kEnvRollbackTransaction,
                {}, descriptorBytes(transaction_));
            transaction_ = 0;
        }
    }

    Sent transaction(Reader& r) {
        const quint16 type = r.u16();
        bool beginAgain = false;
        if (type == kTmBegin) {
            r.u8();  // isolation level
            r.bVarchar();
        } else if (type == kTmCommit || type == kTmRollback) {
            r.bVarchar();
            beginAgain = (r.u8() & 0x01) != 0;
        }
        if (!r.ok()) return Sent::Lost;
        Response out;
        const auto fail = [&](const ServerError& e) {
            writeError(out.w, e);
            out.mark();
            writeDone(out.w, wire::Done, wire::DoneError, 0, 0);
            return send(out);
        };
        if (type != kTmBegin && type != kTmCommit && type != kTmRollback) {
            return fail(ServerError{
                50000, 1, 16,
                gofmt("tds door: transaction manager request %d is not supported", int(type))});
        }
        const QString sql = type == kTmBegin    ? QStringLiteral("BEGIN TRANSACTION")
                            : type == kTmCommit ? QStringLiteral("COMMIT TRANSACTION")
                                                : QStringLiteral("ROLLBACK TRANSACTION");
        auto done = session_->execute(sql, {});
        if (!done) return fail(done.error());
        noteTransaction(out.w, type == kTmBegin    ? TransactionStep::Begin
                               : type == kTmCommit ? TransactionStep::Commit
                                                   : TransactionStep::Rollback);
        if (beginAgain) {
            auto again = session_->execute(QStringLiteral("BEGIN TRANSACTION"), {});
            if (!again) return fail(again.error());
            noteTransaction(out.w, TransactionStep::Begin);
        }
        out.mark();
        writeDone(out.w, wire::Done, wire::DoneFinal, 0, 0);
        return send(out);
    }

    // ---- RPC ----

    Sent rpc(Reader& r) {
        Response out;
        while (!r.atEnd()) {
            const quint16 nameLength = r.u16();
            const QString name = nameLength == 0xFFFF ? procName(r.u16()) : r.ucs2(nameLength);
            const std::optional<Proc> proc = procByName(name);
            r.u16();  // option flags
            std::vector<values::RpcParam> params;
            std::optional<ServerError> unreadable;
            // 0xFF and 0xFE end one RPC of several in the request.
            while (r.ok() && !r.atEnd() && r.peek() != 0xFF && r.peek() != 0xFE) {
                auto p = values::readParam(r, int(params.size()) + 1, session_->codePage());
                if (!p) {
                    unreadable = p.error();
                    break;
                }
                params.push_back(std::move(*p));
            }
            if (!r.ok()) return Sent::Lost;
            const bool last = unreadable || r.atEnd();
            if (!last) r.u8();  // between two RPCs of one request
            if (unreadable) {
                procError(out, *unreadable, last);
            } else if (!proc) {
                // Server cursors (a QSqlQuery that is not forward-only) among them.
                procError(out,
                          ServerError{50000, 1, 16,
                                      gofmt("tds door: the procedure %s is not supported", name)},
                          last);
            } else {
                call(out, *proc, params, last);
            }
            // After an attention the server runs nothing more of the request.
            if (unreadable || out.ended) break;
        }
        return send(out);
    }

    // The response is dropped on `sql` when a rule says so (and it is not
    // dropped already, on an earlier statement of the request).
    void dropOn(Response& out, const QString& sql) {
        if (!out.drop) out.drop = state_.dropFor(sql, &socket_);
    }

    void procError(Response& out, const ServerError& e, bool last) {
        writeError(out.w, e);
        out.mark();
        writeDone(out.w, wire::DoneProc, quint16((last ? 0 : wire::DoneMore) | wire::DoneError),
                  wire::kCmdExecute, 0);
        out.mark();
    }

    static std::optional<QString> textOf(const std::vector<values::RpcParam>& params, size_t i) {
        if (i >= params.size()) return std::nullopt;
        const auto* s = std::get_if<QString>(&params[i].param.value);
        return s ? std::optional(*s) : std::nullopt;
    }

    static std::optional<qint32> handleOf(const std::vector<values::RpcParam>& params, size_t i) {
        if (i >= params.size()) return std::nullopt;
        const auto* n = std::get_if<qint64>(&params[i].param.value);
        return n ? std::optional(qint32(*n)) : std::nullopt;
    }

    // The values after the procedure's own parameters, named as declared
    // when the client sent them without names.
    static std::vector<Param> valuesFrom(const std::vector<values::RpcParam>& params, size_t first,
                                         const std::vector<Param>& declared) {
        std::vector<Param> out;
        for (size_t i = first; i < params.size(); ++i) {
            Param p = params[i].param;
            const size_t at = i - first;
            if (p.name.isEmpty() && at < declared.size()) p.name = declared[at].name;
            out.push_back(std::move(p));
        }
        return out;
    }

    // The parameters the declaration at `at` names, read once per connection:
    // a client declares the same parameters for many statements (each chunk
    // of 500 order numbers).
    const std::vector<Param>& declared(const std::vector<values::RpcParam>& params, size_t at) {
        std::pair key{textOf(params, at).value_or(QString()), session_->codePage()};
        const auto it = declarations_.find(key);
        if (it != declarations_.end()) return it->second;
        if (declarations_.size() >= kDeclarations) declarations_.clear();
        const auto& [text, codePage] = key;
        std::vector<Param> declared = values::declaredParams(text, codePage);
        return declarations_.emplace(std::move(key), std::move(declared)).first->second;
    }

    void call(Response& out, Proc proc, const std::vector<values::RpcParam>& params, bool last) {
        const auto missing = [&](const char* procName, const char* param) {
            procError(out,
                      ServerError{201, 4, 16,
                                  gofmt("Procedure or function '%s' expects parameter '%s', which "
                                        "was not supplied.",
                                        procName, param)},
                      last);
        };
        std::optional<qint32> handleOut;
        bool failed = false;
        switch (proc) {
            case Proc::ExecuteSql: {
                const auto sql = textOf(params, 0);
                if (!sql) return missing("sp_executesql", "@statement");
                const size_t first = params.size() > 1 && textOf(params, 1) ? 2 : 1;
                state_.note(Door::Call::ExecuteSql, *sql);
                dropOn(out, *sql);
                failed = writeAnswer(
                    out, session_->execute(*sql, valuesFrom(params, first, declared(params, 1))),
                    true);
                break;
            }
            case Proc::PrepExec:
            case Proc::Prepare: {
                const auto sql = textOf(params, 2);
                const char* procName = proc == Proc::PrepExec ? "sp_prepexec" : "sp_prepare";
                if (!sql) return missing(procName, "@stmt");
                Prepared prepared{*sql, declared(params, 1)};
                const qint32 handle = nextHandle_++;
                state_.note(proc == Proc::PrepExec ? Door::Call::PrepExec : Door::Call::Prepare,
                            *sql);
                if (proc == Proc::PrepExec) {
                    dropOn(out, *sql);
                    failed = writeAnswer(
                        out, session_->execute(*sql, valuesFrom(params, 3, prepared.declared)),
                        true);
                } else {
                    failed = describe(out, prepared);
                }
                prepared_[handle] = std::move(prepared);
                handleOut = handle;
                break;
            }
            case Proc::Execute: {
                const auto handle = handleOf(params, 0);
                if (!handle) return missing("sp_execute", "@handle");
                const auto it = prepared_.find(*handle);
                if (it == prepared_.end()) {
                    return procError(
                        out,
                        ServerError{
                            8179, 4, 16,
                            gofmt("Could not find prepared statement with handle %d.", *handle)},
                        last);
                }
                state_.note(Door::Call::Execute, it->second.sql);
                dropOn(out, it->second.sql);
                failed = writeAnswer(
                    out,
                    session_->execute(it->second.sql, valuesFrom(params, 1, it->second.declared)),
                    true);
                break;
            }
            case Proc::Unprepare: {
                const auto handle = handleOf(params, 0);
                if (!handle) return missing("sp_unprepare", "@handle");
                prepared_.erase(*handle);
                break;
            }
        }
        out.w.u8(wire::ReturnStatus);
        out.w.i32(0);
        out.mark();
        if (handleOut && !params.empty() && params[0].output) {
            out.w.u8(wire::ReturnValue);
            out.w.u16(0);  // ordinal
            out.w.bVarchar(params[0].param.name);
            out.w.u8(0x01);  // an output parameter
            out.w.u32(0);    // UserType
            out.w.u16(0x0001);
            values::writeIntReturn(out.w, *handleOut);
            out.mark();
        }
        writeDone(out.w, wire::DoneProc,
                  quint16((last ? 0 : wire::DoneMore) | (failed ? wire::DoneError : 0)),
                  wire::kCmdExecute, 0);
        out.mark();
    }

    // sp_prepare: the columns the statement would give, without rows;
    // whether it failed.
    bool describe(Response& out, const Prepared& prepared) {
        auto columns = session_->describe(prepared.sql, prepared.declared);
        if (!columns) {
            writeError(out.w, columns.error());
            out.mark();
            writeDone(out.w, wire::DoneInProc, wire::DoneMore | wire::DoneError, 0, 0);
            out.mark();
            return true;
        }
        if (!columns->empty()) {
            out.w.u8(wire::ColMetadata);
            out.w.u16(quint16(columns->size()));
            for (const Column& c : *columns) values::writeColumn(out.w, c);
            out.mark();
        }
        writeDone(out.w, wire::DoneInProc, wire::DoneMore, 0, 0);
        out.mark();
        return false;
    }

    loopback::Socket& socket_;
    Shared& state_;
    quint16 spid_;
    quint8 packetId_ = 1;
    qsizetype packetSize_ = kLoginPacketSize;
    std::deque<Message> queued_;
    std::unique_ptr<Session> session_;
    qint64 textSize_ = values::kDefaultTextSize;
    bool nocount_ = false;
    std::map<qint32, Prepared> prepared_;
    // A connection that declares more parameter lists starts over.
    static constexpr size_t kDeclarations = 256;
    std::map<std::pair<QString, CodePage>, std::vector<Param>> declarations_;
    qint32 nextHandle_ = 1;
    quint64 transaction_ = 0;  // the open transaction's descriptor, 0 for none
    quint64 nextTransaction_ = 1;
};

}  // namespace

struct Door::State {
    Shared shared;
    loopback::Listener listening;
    quint16 port = 0;
    std::thread listener;

    std::mutex mutex;  // guards conns
    // A connection's socket is its thread's until the thread is done; then
    // reap() closes it (with the Conn).
    struct Conn {
        loopback::Socket socket;
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::list<Conn> conns;
    int nextSpid = 51;

    // Joins the connections that ended (all: ends them first) and closes
    // their sockets.
    void reap(bool all) {
        std::list<Conn> ended;
        {
            std::lock_guard lock(mutex);
            for (auto it = conns.begin(); it != conns.end();) {
                if (all) it->socket.shutdown();
                if (all || it->done->load()) {
                    ended.splice(ended.end(), conns, it++);
                } else {
                    ++it;
                }
            }
        }
        for (Conn& c : ended) c.thread.join();
    }

    void listen();
};

void Door::State::listen() {
    // Until the door stops listening.
    while (auto socket = listening.accept()) {
        socket->setNoDelay();
        reap(false);
        std::lock_guard lock(mutex);
        Conn& c = conns.emplace_back();
        c.socket = std::move(*socket);
        c.done = std::make_shared<std::atomic<bool>>(false);
        const quint16 spid = quint16(nextSpid++);
        c.thread = std::thread([this, s = &c.socket, spid, done = c.done] {
            Connection(*s, shared, spid).run();
            done->store(true);
        });
    }
}

core::Result<std::unique_ptr<Door>> Door::start(std::shared_ptr<Backend> backend) {
    auto state = std::make_shared<State>();
    state->shared.backend = std::move(backend);
    auto listening = loopback::Listener::open(64);
    if (!listening) {
        return core::fail(gofmt("tds door: %s", QString::fromStdString(listening.error())));
    }
    state->listening = std::move(*listening);
    state->port = quint16(state->listening.port());
    state->shared.closeOthers = [s = state.get()](const loopback::Socket* self) {
        std::lock_guard lock(s->mutex);
        for (State::Conn& c : s->conns) {
            if (&c.socket != self) c.socket.shutdown();
        }
    };
    state->listener = std::thread([s = state.get()] { s->listen(); });
    std::unique_ptr<Door> door(new Door());
    door->state_ = std::move(state);
    return door;
}

Door::~Door() {
    if (!state_) return;
    state_->listening.stop();
    state_->listener.join();
    state_->reap(true);
}

quint16 Door::port() const {
    return state_->port;
}

void Door::dropOn(const QRegularExpression& pattern, Drop how) {
    std::lock_guard lock(state_->shared.mutex);
    state_->shared.drops.push_back({pattern, how, 0});
}

void Door::clearDrops() {
    std::lock_guard lock(state_->shared.mutex);
    state_->shared.drops.clear();
}

std::vector<Door::Request> Door::requests() const {
    std::lock_guard lock(state_->shared.mutex);
    return state_->shared.requests;
}

void Door::clearRequests() {
    std::lock_guard lock(state_->shared.mutex);
    state_->shared.requests.clear();
}

}  // namespace velmora::testing::tds
