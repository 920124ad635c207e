// How the core reports failure: a value, or the error with its text. Every layer below the front
// ends returns this shape (or an outcome built on Status, where data comes back on failure too, such
// as an HTTP status or the messages of a failed batch).
//
//     Result<int> parsePort(const QString &text);
//     ...
//     if (const Result<int> port = parsePort(text); !port)
//         show(port.error());
//
// A failure is made from a Failure, which converts to any Result: return Failure{text};
#pragma once

#include <QString>

#include <optional>
#include <utility>

struct Failure
{
    QString error;
};

template <typename T> class [[nodiscard]] Result
{
public:
    Result(const T &value) : FValue(value) {}
    Result(T &&value) : FValue(std::move(value)) {}
    Result(Failure failure) : FError(std::move(failure.error)) {}

    bool ok() const { return FValue.has_value(); }
    explicit operator bool() const { return ok(); }
    // The error text; empty on success.
    const QString &error() const { return FError; }

    // The value; only on success.
    const T &value() const & { return *FValue; }
    T &value() & { return *FValue; }
    T &&value() && { return std::move(*FValue); }
    const T *operator->() const { return &*FValue; }
    T *operator->() { return &*FValue; }
    const T &operator*() const { return *FValue; }
    // The value, or the given one on failure.
    T valueOr(T other) const { return FValue ? *FValue : std::move(other); }

private:
    std::optional<T> FValue;
    QString FError;
};

// Success or failure without a value.
template <> class [[nodiscard]] Result<void>
{
public:
    Result() = default;
    Result(Failure failure) : FOk(false), FError(std::move(failure.error)) {}

    bool ok() const { return FOk; }
    explicit operator bool() const { return FOk; }
    const QString &error() const { return FError; }

    // Turns this into a failure with the text (for outcomes that build up as they go).
    void fail(const QString &error)
    {
        FOk = false;
        FError = error;
    }

private:
    bool FOk = true;
    QString FError;
};

using Status = Result<void>;
