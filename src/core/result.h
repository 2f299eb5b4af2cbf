#pragma once
// Result<T>: a value, or the error that replaces it: the user-facing text and
// the kind of failure, which callers branch on (never on the text).

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include <fmt/format.h>

namespace core {

// What went wrong, as far as a caller may act on it.
enum class ErrorKind {
  other,
  unreachable,  // no answer from the peer: not connected, refused connection, no route
  timeout,      // the peer took longer than allowed
  http_status,  // the peer answered with a status that is a failure (`code`)
  io,           // a local system call failed (`code` is its errno)
  decode,       // what arrived could not be read
  refused,      // this program refused the request (scope, policy, permission)
  cancelled,    // the caller stopped it
};

// The error half of a Result: one text, shown to the user unchanged, and its kind.
struct Error {
  std::string text;
  ErrorKind kind = ErrorKind::other;
  int code = 0;  // the HTTP status of http_status, the errno of io; else 0

  bool is(ErrorKind k) const { return kind == k; }
  // No answer came from the peer (unreachable or timed out).
  bool no_answer() const { return kind == ErrorKind::unreachable || kind == ErrorKind::timeout; }
};

inline Error err(std::string text) {
  return Error{std::move(text)};
}

inline Error err(ErrorKind kind, std::string text, int code = 0) {
  return Error{std::move(text), kind, code};
}

template <class... A>
Error errf(fmt::format_string<A...> f, A&&... args) {
  return Error{fmt::format(f, std::forward<A>(args)...)};
}

template <class... A>
Error errf(ErrorKind kind, fmt::format_string<A...> f, A&&... args) {
  return Error{fmt::format(f, std::forward<A>(args)...), kind};
}

// An HTTP answer with a failing status, in the text given.
inline Error http_err(long status, std::string text) {
  return Error{std::move(text), ErrorKind::http_status, static_cast<int>(status)};
}

// `e` with another text: the kind and code stay.
inline Error retext(Error e, std::string text) {
  e.text = std::move(text);
  return e;
}

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(Error e) : v_(std::in_place_index<1>, std::move(e)) {}
  // Any value that T can be built from (a string or a number for a Json result).
  template <class U>
  requires(std::is_constructible_v<T, U&&> && !std::is_same_v<std::decay_t<U>, T> &&
           !std::is_same_v<std::decay_t<U>, Error>) Result(U&& value)
      : v_(std::in_place_index<0>, T(std::forward<U>(value))) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const std::string& error() const { return std::get<1>(v_).text; }
  const Error& failure() const { return std::get<1>(v_); }
  Error take_error() && { return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error e) : error_(std::move(e)), failed_(true) {}

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const std::string& error() const { return error_.text; }
  const Error& failure() const { return error_; }
  Error take_error() && { return std::move(error_); }

 private:
  Error error_;
  bool failed_ = false;
};

using Status = Result<void>;

// `r`, or its failure as "{what}: {cause}" (of the same kind).
template <class T>
Result<T> context(const char* what, Result<T> r) {
  if (r) return r;
  std::string text = fmt::format("{}: {}", what, r.error());
  return retext(std::move(r).take_error(), std::move(text));
}

}  // namespace core

// Propagates the error of a Result-returning expression from the current function.
#define OD_TRY(expr)                                               \
  do {                                                             \
    auto&& od_try_r_ = (expr);                                     \
    if (!od_try_r_.ok()) return std::move(od_try_r_).take_error(); \
  } while (0)

// Binds the value of a Result-returning expression or returns its error.
#define OD_CONCAT_(a, b) a##b
#define OD_CONCAT(a, b) OD_CONCAT_(a, b)
#define OD_ASSIGN(decl, expr) OD_ASSIGN_(OD_CONCAT(od_assign_r_, __LINE__), decl, expr)
#define OD_ASSIGN_(tmp, decl, expr)                  \
  auto tmp = (expr);                                 \
  if (!tmp.ok()) return std::move(tmp).take_error(); \
  decl = std::move(tmp).value()
