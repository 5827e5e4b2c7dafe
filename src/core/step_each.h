#pragma once

#include <cstddef>

namespace skarvion {

// How every per-tick step walks its list: each entry from first to last; an entry for which
// `step` answers true leaves the list (the others keep their order), and the entry that moves
// up into its place is the next one stepped, so none is skipped.
template <class List, class Step>
void stepEach(List& list, Step step) {
    for (size_t i = 0; i < list.size();) {
        if (step(list[i])) {
            list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
}

}  // namespace skarvion
