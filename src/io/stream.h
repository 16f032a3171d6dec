// A C stdio stream that is closed when it goes out of scope, so that every
// path out of a reader or writer closes what it opened.

#pragma once

#include <cstdio>
#include <memory>

namespace tessaline {

struct CloseStream {
  void operator()(std::FILE* stream) const { std::fclose(stream); }
};
using Stream = std::unique_ptr<std::FILE, CloseStream>;

}  // namespace tessaline
