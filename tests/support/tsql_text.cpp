#include "support/tsql_text.h"

namespace velmora::testing::tsql {

bool isIdentStart(QChar c) {
    return c.isLetter() || c == u'_';
}
bool isIdentPart(QChar c) {
    return c.isLetterOrNumber() || c == u'_' || c == u'@' || c == u'#' || c == u'$';
}

// Just past the string, quoted or bracketed name or comment that starts at i;
// i itself when none starts there. A doubled closing character is escaped.
qsizetype skipOpaque(QStringView s, qsizetype i) {
    const qsizetype n = s.size();
    const QChar c = s[i];
    if (c == u'-' && i + 1 < n && s[i + 1] == u'-') {
        const qsizetype end = s.indexOf(u'\n', i);
        return end < 0 ? n : end;
    }
    if (c == u'/' && i + 1 < n && s[i + 1] == u'*') {
        const qsizetype end = s.indexOf(u"*/", i + 2);
        return end < 0 ? n : end + 2;
    }
    QChar close;
    if (c == u'\'' || c == u'"') {
        close = c;
    } else if (c == u'[') {
        close = u']';
    } else {
        return i;
    }
    for (qsizetype j = i + 1; j < n; ++j) {
        if (s[j] != close) continue;
        if (j + 1 < n && s[j + 1] == close) {
            ++j;
            continue;
        }
        return j + 1;
    }
    return n;
}

// Walks `s` from `from`, passing over strings, names and comments, and calls
// stop(i, depth) for every other character; depth counts the parentheses
// around it (a pair's own parentheses stand outside it). Gives the index at
// which stop said true, or -1.
qsizetype walk(QStringView s, qsizetype from, const std::function<bool(qsizetype, int)>& stop) {
    int depth = 0;
    for (qsizetype i = from; i < s.size();) {
        const qsizetype j = skipOpaque(s, i);
        if (j != i) {
            i = j;
            continue;
        }
        if (s[i] == u')') --depth;
        if (stop(i, depth)) return i;
        if (s[i] == u'(') ++depth;
        ++i;
    }
    return -1;
}

qsizetype matchingParen(QStringView s, qsizetype open) {
    return walk(s, open, [&](qsizetype i, int depth) { return depth == 0 && s[i] == u')'; });
}

QList<QStringView> splitArgs(QStringView s) {
    QList<QStringView> args;
    qsizetype start = 0;
    walk(s, 0, [&](qsizetype i, int depth) {
        if (depth == 0 && s[i] == u',') {
            args << s.sliced(start, i - start);
            start = i + 1;
        }
        return false;
    });
    args << s.sliced(start);
    return args;
}

bool isWordAt(QStringView s, qsizetype i, QStringView word) {
    const qsizetype end = i + word.size();
    return end <= s.size() && s.sliced(i, word.size()).compare(word, Qt::CaseInsensitive) == 0 &&
           (i == 0 || !isIdentPart(s[i - 1])) && (end == s.size() || !isIdentPart(s[end]));
}

// "expr AS name", split at the last AS outside parentheses: a CAST's inner
// text, or a select-list item with its alias.

std::optional<AsParts> splitAtLastAs(QStringView inner) {
    qsizetype as = -1;
    walk(inner, 0, [&](qsizetype i, int depth) {
        if (depth == 0 && isWordAt(inner, i, u"AS")) as = i;
        return false;
    });
    if (as < 0) return std::nullopt;
    return AsParts{inner.first(as), inner.sliced(as + 2).trimmed().toString()};
}

QString sqlQuote(const QString& s) {
    return u'\'' + QString(s).replace(u'\'', QStringLiteral("''")) + u'\'';
}

// Where the first word `word` outside parentheses starts, from `from`; -1 for none.
qsizetype topLevelWord(QStringView s, qsizetype from, QStringView word) {
    return walk(s, from,
                [&](qsizetype i, int depth) { return depth == 0 && isWordAt(s, i, word); });
}

// The "?" placeholders of a statement, outside strings, names and comments.
QString mapCode(QStringView s, const std::function<QString(QStringView code)>& code) {
    QString out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size();) {
        const qsizetype j = skipOpaque(s, i);
        if (j != i) {
            out += s.sliced(i, j - i);
            i = j;
            continue;
        }
        qsizetype k = i;
        while (k < s.size() && skipOpaque(s, k) == k) ++k;
        out += code(s.sliced(i, k - i));
        i = k;
    }
    return out;
}

qsizetype placeholders(QStringView s) {
    qsizetype n = 0;
    walk(s, 0, [&](qsizetype i, int) {
        n += s[i] == u'?';
        return false;
    });
    return n;
}

}  // namespace velmora::testing::tsql
