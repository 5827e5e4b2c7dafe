#include "share/extension_list.h"

#include "core/ascii.h"

namespace skarvion {

namespace {

bool isSeparator(char c) {
    return c == ';' || c == ' ';
}

}  // namespace

void ExtensionList::assign(std::string_view text) {
    entries_.clear();
    packedSize_ = 1;
    size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && isSeparator(text[at])) ++at;
        size_t end = at;
        while (end < text.size() && !isSeparator(text[end])) ++end;
        if (end == at) break;
        const size_t needed = end - at + 1;
        // Cutting the list at the first extension that does not fit keeps the rule simple to
        // explain: the user's first extensions are the ones that count.
        if (packedSize_ + needed > kPackedCapacity) break;
        entries_.emplace_back(text.substr(at, end - at));
        packedSize_ += needed;
        at = end;
    }
}

bool ExtensionList::contains(std::string_view extension) const {
    for (const std::string& entry : entries_) {
        if (equalsIgnoringCase(entry, extension)) return true;
    }
    return false;
}

std::string_view extensionOf(std::string_view name) {
    for (size_t i = name.size(); i > 0; --i) {
        const char c = name[i - 1];
        if (c == '.') return name.substr(i);
        if (c == '/' || c == '\\') break;
    }
    return name;
}

}  // namespace skarvion
