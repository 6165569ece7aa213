#pragma once
// Where the statements of a benchmark pass spend their time, by kind, from
// the statement observer of the database layer.

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QString>

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

namespace velmora::bench {

// A statement's kind: its verb and first table ("INSERT biz_order_line",
// "SELECT tb_ErpPayment"), or the verb alone (BEGIN, COMMIT).
inline QString kindOf(const QString& sql) {
    static const QRegularExpression table(
        QStringLiteral(R"(\b(?:FROM|INTO|UPDATE)\s+([A-Za-z_][A-Za-z0-9_.]*))"));
    const QString verb = sql.section(u' ', 0, 0).toUpper();
    const QRegularExpressionMatch m = table.match(sql);
    return m.hasMatch() ? verb + u' ' + m.captured(1) : verb;
}

struct kindFigures {
    qint64 count = 0;
    qint64 nanos = 0;  // from this statement's start to the next one's
};

// What the statement observer sees of one pass. The time from one statement
// to the next goes to the first: its round trip and the client work after it.
struct statementClock {
    qint64 all = 0;
    std::map<QString, kindFigures> kinds;
    QElapsedTimer since;
    QString last;

    void seen(const QString& sql) {
        ++all;
        if (!last.isEmpty()) kinds[last].nanos += since.nsecsElapsed();
        last = kindOf(sql);
        ++kinds[last].count;
        since.start();
    }

    // Charges the last statement up to now and starts afresh, so a part of
    // the pass gets none of the time after it.
    void cut() {
        if (!last.isEmpty()) kinds[last].nanos += since.nsecsElapsed();
        last.clear();
    }
};

// Statement kinds by time spent, the largest first.
inline std::vector<std::pair<QString, kindFigures>> byTime(
    const std::map<QString, kindFigures>& kinds) {
    std::vector<std::pair<QString, kindFigures>> sorted(kinds.begin(), kinds.end());
    std::sort(sorted.begin(), sorted.end(),
              [](const auto& a, const auto& b) { return a.second.nanos > b.second.nanos; });
    return sorted;
}

}  // namespace velmora::bench
