// What the files that call libvips share.  libvips keeps one error text for
// the whole process, and VError copies all of it: so one thread at a time
// runs libvips, from a cleared text, and each failure names its own file.

#pragma once

#include <mutex>
#include <string>

namespace tessaline::tools {

inline std::mutex vips_lock;

// The first line of libvips' error text: the rest repeats the same in other words.
inline std::string first_line(const std::string& text) {
  std::string line = text.substr(0, text.find('\n'));
  while (!line.empty() && (line.back() == ' ' || line.back() == '.')) line.pop_back();
  return line;
}

}  // namespace tessaline::tools
