// The library's memory policy in one place: a public function runs its work
// through without_throwing, which turns a failed allocation into
// Error::out_of_memory, so that nothing throws out of the library.

#pragma once

#include <new>
#include <stdexcept>
#include <utility>

#include "tessaline/error.h"

namespace tessaline {

inline Error failed(Error error, Error*) { return error; }

template <typename T>
Result<T> failed(Error error, Result<T>*) {
  Result<T> result;
  result.error = error;
  return result;
}

// f() as it returns, or its kind of result with Error::out_of_memory when an
// allocation failed on the way (a vector beyond its largest size included).
template <typename F>
auto without_throwing(F&& f) -> decltype(f()) {
  using Returned = decltype(f());
  try {
    return std::forward<F>(f)();
  } catch (const std::bad_alloc&) {
    return failed(Error::out_of_memory, static_cast<Returned*>(nullptr));
  } catch (const std::length_error&) {
    return failed(Error::out_of_memory, static_cast<Returned*>(nullptr));
  }
}

}  // namespace tessaline
