#pragma once
// Money as qint64 micro-units (1,000,000 to the yuan), from the legacy text to
// the decimal text written to Tavik: no floating point touches an amount.

#include <QString>
#include <QStringView>

#include <optional>

namespace velmora::core {

// A money text as micro-units: currency marks (¥, ￥, CNY), thousands commas
// and blanks are ignored, digits past the sixth decimal dropped (truncated,
// not rounded), "" is 0. nullopt when it does not parse or does not fit 64
// bits.
std::optional<qint64> amountChecked(const QString& text);
// amountChecked, 0 when the text does not parse.
qint64 amount(const QString& text);
// The decimal text of an amount of 0 or more ("12.5", "0.000001", "3").
QString fmtMicro(qint64 micro);
// The signed decimal text of an amount.
QString amountStr(qint64 micro);

// ASCII digits as a non-negative value; "" is 0. nullopt for any other
// character or a value beyond 64 bits.
std::optional<qint64> digitsValue(QStringView s);

}  // namespace velmora::core
