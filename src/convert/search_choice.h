// The conversion with its register search chosen: the fast search the
// programs use, or the plain exhaustive one that defines the result.  For the
// benchmark and the tests that compare the two; everyone else calls
// convert_picture.

#pragma once

#include "tessaline/tessaline.h"

namespace tessaline {

enum class Search { fast, exhaustive };

// `threads` and `stop` as ConvertOptions's; the exhaustive search runs on one
// thread.
Result<ConvertedPicture> convert_picture_with(const Image& picture, const Palette& palette,
                                              Search search, ProgressFunction progress = nullptr,
                                              void* context = nullptr, unsigned threads = 1,
                                              const std::atomic<bool>* stop = nullptr);

}  // namespace tessaline
