// The fast register search: the same result as search_registers_exhaustive
// (quantiser/reference/exhaustive_search.h), much faster.

#pragma once

#include <memory>

#include "quantiser/reference/exhaustive_search.h"

namespace tessaline {

struct SearchState;  // the search's own (search_state.h)

// The search's working memory, prepared once for the whole picture, and the
// threads that share out each cell line's search: `threads` of them, the
// caller's included (0: one per processor).  The result is the same for every
// thread count.
struct FastSearch {
  explicit FastSearch(unsigned threads = 1);
  ~FastSearch();
  FastSearch(const FastSearch&) = delete;
  FastSearch& operator=(const FastSearch&) = delete;
  std::unique_ptr<SearchState> state;
};

// Searches and commits cell line `cell_line` with the same result as
// search_registers_exhaustive: all combinations advance together one cell at
// a time, those that reach a cell with the same carried-in error share its
// renders (see cell_input.h), and a combination stops as soon as its running
// total can no longer beat the best total of the search's guesses on this
// cell line.  Then the guesses become this cell line's best combinations.
// With several threads, each fits whole backgrounds or halves, those done
// first take over part of another's live combinations at a cell's boundary,
// and their best combinations are merged by the same rule as one thread's:
// least total, then lowest index.
void search_registers(Conversion& conversion, CarriedRows& rows, FastSearch& search, int cell_line);

}  // namespace tessaline
