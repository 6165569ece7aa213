#pragma once
// Walking T-SQL text as the server's parser sees it: strings, quoted and
// bracketed names and comments are opaque, parentheses nest. Shared by the
// legacy stand-in's rewrite and by the types its TDS door describes.

#include <QList>
#include <QString>
#include <QStringView>

#include <functional>
#include <optional>

namespace velmora::testing::tsql {

// The characters that start and continue a name.
bool isIdentStart(QChar c);
bool isIdentPart(QChar c);

// Just past the string, quoted or bracketed name or comment that starts at i;
// i itself when none starts there. A doubled closing character is escaped.
qsizetype skipOpaque(QStringView s, qsizetype i);

// Walks `s` from `from`, passing over strings, names and comments, and calls
// stop(i, depth) for every other character; depth counts the parentheses
// around it (a pair's own parentheses stand outside it). Gives the index at
// which stop said true, or -1.
qsizetype walk(QStringView s, qsizetype from, const std::function<bool(qsizetype, int)>& stop);

// The ")" that closes the "(" at `open`, or -1.
qsizetype matchingParen(QStringView s, qsizetype open);

// The parts of `s` between its commas outside parentheses.
QList<QStringView> splitArgs(QStringView s);

// Whether the keyword `word` (in any case) stands at i, not within a longer name.
bool isWordAt(QStringView s, qsizetype i, QStringView word);

// "expr AS name", split at the last AS outside parentheses: a CAST's inner
// text, or a select-list item with its alias.
struct AsParts {
    QStringView expr;
    QString name;
};

std::optional<AsParts> splitAtLastAs(QStringView inner);

// A text literal: quotes doubled, in quotes.
QString sqlQuote(const QString& s);

// Where the first word `word` outside parentheses starts, from `from`; -1 for none.
qsizetype topLevelWord(QStringView s, qsizetype from, QStringView word);

// `s` with each stretch of code between strings, quoted and bracketed names
// and comments replaced by what `code` makes of it; those stay as they are.
QString mapCode(QStringView s, const std::function<QString(QStringView code)>& code);

// The "?" placeholders of a statement, outside strings, names and comments.
qsizetype placeholders(QStringView s);

}  // namespace velmora::testing::tsql
