#include "core/units.h"

#include "core/gofmt.h"

#include <string>

namespace velmora::core {

QString humanBytes(quint64 bytes) {
    constexpr quint64 MiB = quint64(1) << 20;
    constexpr quint64 GiB = quint64(1) << 30;
    if (bytes >= GiB) return gofmt("%.1f GB", double(bytes) / double(GiB));
    if (bytes < MiB) return gofmt("%d B", bytes);
    return gofmt("%.1f MB", double(bytes) / double(MiB));
}

namespace {

// Writes the last `prec` decimal digits of v as ".ddd" without trailing zeros
// (nothing when they are all zero) in front of `out`, and drops them from v.
void prependFraction(std::string& out, quint64& v, int prec) {
    std::string frac;
    bool print = false;
    for (int i = 0; i < prec; ++i) {
        const char digit = char('0' + v % 10);
        print = print || digit != '0';
        if (print) frac.insert(frac.begin(), digit);
        v /= 10;
    }
    if (print) out.insert(0, "." + frac);
}

void prependInt(std::string& out, quint64 v) {
    out.insert(0, std::to_string(v));
}

}  // namespace

QString goDuration(std::chrono::nanoseconds d) {
    const qint64 ns = d.count();
    const bool neg = ns < 0;
    // Through unsigned arithmetic, so the most negative value has a magnitude.
    quint64 u = neg ? quint64(0) - quint64(ns) : quint64(ns);
    std::string out;
    constexpr quint64 us = 1000, ms = 1000 * us, sec = 1000 * ms;
    if (u < sec) {
        if (u == 0) return QStringLiteral("0s");
        int prec = 0;
        if (u < us) {
            out = "ns";
        } else if (u < ms) {
            prec = 3;
            out = "\u00b5s";
        } else {
            prec = 6;
            out = "ms";
        }
        prependFraction(out, u, prec);
        prependInt(out, u);
    } else {
        out = "s";
        prependFraction(out, u, 9);
        prependInt(out, u % 60);
        u /= 60;
        if (u > 0) {
            out.insert(0, "m");
            prependInt(out, u % 60);
            u /= 60;
            if (u > 0) {
                out.insert(0, "h");
                prependInt(out, u);
            }
        }
    }
    if (neg) out.insert(0, "-");
    return QString::fromStdString(out);
}

}  // namespace velmora::core
