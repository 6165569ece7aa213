#pragma once
// One error value for the whole program: a Chinese text for the operator, an
// optional cause (so a caller can still recognise a wrapped sentinel) and an
// optional identity. Sentinels are compared by identity, never by text.

#include <QString>

#include <expected>
#include <memory>
#include <utility>

namespace velmora::core {

class Error {
public:
    Error() = default;
    explicit Error(QString text) : text_(std::move(text)) {}
    Error(QString text, const Error& cause)
        : text_(std::move(text)), cause_(std::make_shared<Error>(cause)) {}

    // A sentinel: a constant with its own identity. Copies share it.
    static Error sentinel(QString text);

    const QString& text() const { return text_; }
    const Error* cause() const { return cause_.get(); }

    // True when this error or any error in its cause chain is the sentinel
    // `target`. An error that is no sentinel identifies nothing.
    bool is(const Error& target) const;

private:
    QString text_;
    std::shared_ptr<const Error> cause_;
    quint64 id_ = 0;
};

inline bool isError(const Error& err, const Error& target) {
    return err.is(target);
}

template <typename T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

inline std::unexpected<Error> fail(Error e) {
    return std::unexpected<Error>(std::move(e));
}
inline std::unexpected<Error> fail(QString text) {
    return std::unexpected<Error>(Error(std::move(text)));
}

}  // namespace velmora::core

// Propagate a failed Result/Status to the caller.
#define VTRY(expr)                                                        \
    do {                                                                  \
        auto vtry_r_ = (expr);                                            \
        if (!vtry_r_) return std::unexpected(std::move(vtry_r_.error())); \
    } while (0)

#define VTRY_CAT2(a, b) a##b
#define VTRY_CAT(a, b) VTRY_CAT2(a, b)
// `VTRY_ASSIGN(auto rows, pool.query(...));` declares rows or returns the error.
#define VTRY_ASSIGN(decl, expr) VTRY_ASSIGN_IMPL(VTRY_CAT(vtry_a_, __LINE__), decl, expr)
#define VTRY_ASSIGN_IMPL(tmp, decl, expr)                     \
    auto tmp = (expr);                                        \
    if (!tmp) return std::unexpected(std::move(tmp.error())); \
    decl = std::move(*tmp)
