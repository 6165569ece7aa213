#pragma once
// Texts of this program carry Go-style verbs (%d %s %v %q %w %.1f %%): they are
// kept verbatim in the code and formatted here, so a message reads exactly as
// written where it is used.
//
//   gofmt("[%d/%d] %s：❌ 同步失败（%v）", i, n, no, err)
//   errorf("连接老库失败: %w", err)      // keeps err as the cause
//
// %v of an error is its text, of an absent error "<nil>"; %q quotes like Go's
// strconv.Quote; width, precision and the flags "-+ 0" work as in Go.

#include "core/error.h"

#include <QString>

#include <concepts>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::core {

class FmtArg {
public:
    enum class Kind { Int, Uint, Float, Bool, Text, Err, NilErr };

    template <std::signed_integral T>
    FmtArg(T v) : kind_(Kind::Int), i_(static_cast<qint64>(v)) {}
    template <std::unsigned_integral T>
    FmtArg(T v) : kind_(Kind::Uint), u_(static_cast<quint64>(v)) {}
    FmtArg(bool v) : kind_(Kind::Bool), b_(v) {}
    FmtArg(double v) : kind_(Kind::Float), f_(v) {}
    FmtArg(float v) : kind_(Kind::Float), f_(v) {}
    FmtArg(const QString& v) : kind_(Kind::Text), s_(v) {}
    FmtArg(QStringView v) : kind_(Kind::Text), s_(v.toString()) {}
    FmtArg(const char* v) : kind_(Kind::Text), s_(QString::fromUtf8(v)) {}
    FmtArg(const std::string& v) : kind_(Kind::Text), s_(QString::fromStdString(v)) {}
    FmtArg(const Error& e) : kind_(Kind::Err), s_(e.text()), err_(&e) {}
    FmtArg(const std::optional<Error>& e)
        : kind_(e ? Kind::Err : Kind::NilErr),
          s_(e ? e->text() : QString()),
          err_(e ? &*e : nullptr) {}

    Kind kind() const { return kind_; }
    qint64 i() const { return i_; }
    quint64 u() const { return u_; }
    double f() const { return f_; }
    bool b() const { return b_; }
    const QString& s() const { return s_; }
    const Error* err() const { return err_; }

private:
    Kind kind_;
    qint64 i_ = 0;
    quint64 u_ = 0;
    double f_ = 0;
    bool b_ = false;
    QString s_;
    const Error* err_ = nullptr;
};

// The formatted text and, when a %w consumed an error, that error.
struct Formatted {
    QString text;
    const Error* wrapped = nullptr;
};

Formatted gofmtArgs(QStringView format, std::initializer_list<FmtArg> args);

template <typename... A>
QString gofmt(const QString& format, const A&... args) {
    return gofmtArgs(format, {FmtArg(args)...}).text;
}
template <typename... A>
QString gofmt(const char* format, const A&... args) {
    return gofmt(QString::fromUtf8(format), args...);
}

template <typename... A>
Error errorf(const QString& format, const A&... args) {
    Formatted f = gofmtArgs(format, {FmtArg(args)...});
    return f.wrapped ? Error(f.text, *f.wrapped) : Error(f.text);
}
template <typename... A>
Error errorf(const char* format, const A&... args) {
    return errorf(QString::fromUtf8(format), args...);
}

// Go's strconv.Quote of a text.
QString goQuote(const QString& s);

}  // namespace velmora::core
