// What the files that call libvips share.  libvips keeps one error text for
// the whole process, and VError copies all of it: so one thread at a time
// runs libvips, from a cleared text, and each failure names its own file.

#pragma once

#include <future>
#include <mutex>
#include <string>

namespace tessaline::tools {

inline std::mutex vips_lock;

// libvips as the converting process starts it: on a thread of its own, since
// starting it (its libraries and modules) takes longer than reading a
// picture, and only the previews need it, after the conversion.  Its first
// user waits for it through vips_ready().
inline std::shared_future<bool> vips_start;

// Whether libvips has started, once it has.
inline bool vips_ready() { return vips_start.valid() && vips_start.get(); }

// The first line of libvips' error text: the rest repeats the same in other words.
inline std::string first_line(const std::string& text) {
  std::string line = text.substr(0, text.find('\n'));
  while (!line.empty() && (line.back() == ' ' || line.back() == '.')) line.pop_back();
  return line;
}

}  // namespace tessaline::tools
