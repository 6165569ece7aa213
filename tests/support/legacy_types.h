#pragma once
// Legacy columns of another server type, as a store's schema may declare
// them, and values of every number and date-time type: the reader tests run
// each through the statements that read it.

#include "support/legacy_standin.h"

#include <utility>
#include <vector>

namespace velmora::testing {

// `columns` of `table` declared as `type` instead ("float", "datetime2(7)",
// "nvarchar(30)" …), their values gone; a text type takes the server's
// collation, as the fixture's texts do.
inline core::Status retype(LegacyStandIn& standin, const QString& table, const QStringList& columns,
                           const QString& type) {
    const bool text =
        type.contains(QStringLiteral("char")) || type.endsWith(QStringLiteral("text"));
    const QString declared = text ? type + QStringLiteral(" COLLATE SERVER_DEFAULT") : type;
    QString sql;
    for (const QString& c : columns) {
        sql += QStringLiteral(
                   "ALTER TABLE %1 RENAME COLUMN %2 TO %2_was; ALTER TABLE %1 ADD COLUMN %2 %3; "
                   "ALTER TABLE %1 DROP COLUMN %2_was;")
                   .arg(table, c, declared);
    }
    return standin.exec(sql);
}

// Values of one server type as the store holds them, each with the text the
// reader must give: the exact decimal of the value (a float's and a real's
// shortest, money's four places), 7 and more significant digits, negative,
// zero and the type's limits. The stand-in stores numbers as SQLite's,
// within 15 significant digits (docs/legacy-standin.md): the limits of
// decimal(18,2), numeric(38,s) and money lie beyond, so their cases keep to
// 15 digits; numeric(38,25) still gives 32 characters, more than
// nvarchar(30) holds.
struct numberType {
    const char* type;
    std::vector<std::pair<const char*, const char*>> values;  // stored → read
};

// The largest float (1.7976931348623157e308) and real (3.4028235e38) as the
// exact decimals of their binary values.
inline const char* const kFloatMax =
    "17976931348623157081452742373170435679807056752584499659891747680315726078002853"
    "87605895586327668781715404589535143824642343213268894641827684675467035375169860"
    "49910576551282076245490090389328944075868508455133942304583236903222948165808559"
    "332123348274797826204144723168738177180919299881250404026184124858368";
inline const char* const kRealMax = "340282346638528859811704183484516925440";

inline const numberType kNumberTypes[] = {
    {"decimal(18,2)",
     {{"12345678.91", "12345678.91"},
      {"-0.5", "-0.50"},
      {"0", "0.00"},
      {"9999999999999.99", "9999999999999.99"},
      {"-9999999999999.99", "-9999999999999.99"}}},
    {"numeric(38,25)",
     {{"123456.123456", "123456.1234560000000000000000000"},
      {"-0.0000000001", "-0.0000000001000000000000000"}}},
    {"money",
     {{"1234567.8912", "1234567.8912"},
      {"-0.0001", "-0.0001"},
      {"0", "0.0000"},
      {"99999999999.9999", "99999999999.9999"},
      {"-99999999999.9999", "-99999999999.9999"}}},
    {"smallmoney",
     {{"12345.6789", "12345.6789"},
      {"214748.3647", "214748.3647"},
      {"-214748.3648", "-214748.3648"}}},
    {"float",
     {{"12345.67", "12345.67"},
      {"1234567.5", "1234567.5"},
      {"-98765.4321", "-98765.4321"},
      {"0", "0"},
      {"1.7976931348623157e308", kFloatMax}}},
    {"real",
     {{"123456.7", "123456.7"},
      {"1234567", "1234567"},
      {"-0.1", "-0.1"},
      {"0", "0"},
      {"3.4028235e38", kRealMax}}},
    {"tinyint", {{"255", "255"}, {"0", "0"}}},
    {"smallint", {{"32767", "32767"}, {"-32768", "-32768"}}},
    {"int",
     {{"12345678", "12345678"}, {"2147483647", "2147483647"}, {"-2147483648", "-2147483648"}}},
    {"bigint",
     {{"9223372036854775807", "9223372036854775807"},
      {"-9223372036854775808", "-9223372036854775808"}}},
    {"bit", {{"1", "1"}, {"0", "0"}}},
    {"nvarchar(30)", {{"¥1,234.50", "¥1,234.50"}, {"-12,345,678.91", "-12,345,678.91"}}},
};

// Date-times of each server type as the store holds them, and what the
// readers give: the style-120 text of the converted columns, and the value
// in its own type of a column read as it is (the snapshots' time).
struct dateTimeType {
    const char* type;
    const char* stored;
    const char* converted;  // nullptr: absent
    const char* bare;
};

inline const dateTimeType kDateTimeTypes[] = {
    {"datetime", "2024-01-05 10:30:45.457", "2024-01-05 10:30:45", "2024-01-05 10:30:45.457"},
    {"datetime2(7)", "2024-01-05 10:30:45.1234567", "2024-01-05 10:30:45",
     "2024-01-05 10:30:45.123"},
    // Whole minutes: 45 seconds round up.
    {"smalldatetime", "2024-01-05 10:30:45", "2024-01-05 10:31:00", "2024-01-05 10:31:00"},
    {"date", "2024-01-05", "2024-01-05", "2024-01-05"},
    // The clock of its own offset, as the server converts it; read as it is,
    // its text with the offset.
    {"datetimeoffset(7)", "2024-01-05 10:30:45.1234567 +08:00", "2024-01-05 10:30:45",
     "2024-01-05 10:30:45.1234567 +08:00"},
    // No day: no date-time.
    {"time(7)", "10:30:45.1234567", nullptr, "10:30:45.123"},
    {"nvarchar(30)", "2024/1/5 10:30:45", "2024/1/5 10:30:45", "2024/1/5 10:30:45"},
};

}  // namespace velmora::testing
