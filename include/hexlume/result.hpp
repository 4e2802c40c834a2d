// Errors and results of the C++ API (include/hexlume.hpp).
#ifndef HEXLUME_RESULT_HPP
#define HEXLUME_RESULT_HPP

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

#include "hexlume.h"

namespace hexlume {

/**
 * Why a call failed. The named values are the HexlumeError codes; any other
 * value is a code of the host's own ("errorCode"), kept as its number, except
 * Refused: the host answered no without a code (a C function returned false
 * while the last error was ErrSuccess).
 */
enum class Error : std::int32_t {
    Success = ErrSuccess,
    HostUnreachable = ErrHostUnreachable,
    FromHost = ErrFromHost,
    NoHandshake = ErrNoHandshake,
    ProtocolMismatch = ErrProtocolMismatch,
    InvalidArgument = ErrInvalidArgument,
    Refused = -1,
};

/** "ErrHostUnreachable" and so on; "host error N" for the host's own codes. */
inline std::string errorName(Error error) {
    switch (error) {
        case Error::Success:
            return "ErrSuccess";
        case Error::HostUnreachable:
            return "ErrHostUnreachable";
        case Error::FromHost:
            return "ErrFromHost";
        case Error::NoHandshake:
            return "ErrNoHandshake";
        case Error::ProtocolMismatch:
            return "ErrProtocolMismatch";
        case Error::InvalidArgument:
            return "ErrInvalidArgument";
        case Error::Refused:
            return "refused";
    }
    return "host error " + std::to_string(static_cast<std::int32_t>(error));
}

/** Thrown by Result::value() on an error; what() is "hexlume: NAME". */
class Exception : public std::runtime_error {
  public:
    explicit Exception(Error error)
        : std::runtime_error("hexlume: " + errorName(error)), error_(error) {}
    Error error() const noexcept { return error_; }
    /** The code as the C library or the host gave it (0 for Refused). */
    std::int32_t hostCode() const noexcept {
        return error_ == Error::Refused ? 0 : static_cast<std::int32_t>(error_);
    }

  private:
    Error error_;
};

/**
 * A value or the reason there is none. Never both: ok() is true exactly when
 * error() is Error::Success. Copyable and movable when T is.
 */
template <typename T>
class [[nodiscard]] Result {
  public:
    /* implicit */ Result(T value) : value_(std::move(value)) {}
    /** An error; Error::Success is taken as Error::Refused (no value). */
    static Result failure(Error error) { return Result(error, 0); }

    bool ok() const noexcept { return value_.has_value(); }
    explicit operator bool() const noexcept { return ok(); }
    Error error() const noexcept { return ok() ? Error::Success : error_; }
    /** error() as the C library or the host gave the number (0 for Refused). */
    std::int32_t hostCode() const noexcept {
        Error e = error();
        return e == Error::Refused ? 0 : static_cast<std::int32_t>(e);
    }

    /** The value; throws Exception(error()) when there is none. */
    T& value() & {
        check();
        return *value_;
    }
    const T& value() const& {
        check();
        return *value_;
    }
    T&& value() && {
        check();
        return std::move(*value_);
    }
    /** The value, or `fallback` when there is none; never throws. */
    T valueOr(T fallback) const& { return ok() ? *value_ : std::move(fallback); }

  private:
    Result(Error error, int) : error_(error == Error::Success ? Error::Refused : error) {}
    void check() const {
        if (!ok()) {
            throw Exception(error_);
        }
    }

    std::optional<T> value_;
    Error error_ = Error::Success;
};

/** The outcome of a call that gives nothing back but success. */
template <>
class [[nodiscard]] Result<void> {
  public:
    Result() = default;
    static Result failure(Error error) {
        Result result;
        result.error_ = error == Error::Success ? Error::Refused : error;
        return result;
    }

    bool ok() const noexcept { return error_ == Error::Success; }
    explicit operator bool() const noexcept { return ok(); }
    Error error() const noexcept { return error_; }
    std::int32_t hostCode() const noexcept {
        return error_ == Error::Refused ? 0 : static_cast<std::int32_t>(error_);
    }
    /** Throws Exception(error()) on an error; does nothing otherwise. */
    void value() const {
        if (!ok()) {
            throw Exception(error_);
        }
    }

  private:
    Error error_ = Error::Success;
};

namespace detail {

/** The calling thread's last error, read right after a C call failed. */
inline Error lastError() {
    return static_cast<Error>(HexlumeGetLastError());
}

/** The result of a C call that reports success as `succeeded`. */
inline Result<void> outcome(bool succeeded) {
    Error error = lastError();
    if (succeeded && error == Error::Success) {
        return {};
    }
    return Result<void>::failure(error);
}

}  // namespace detail
}  // namespace hexlume

#endif  // HEXLUME_RESULT_HPP
