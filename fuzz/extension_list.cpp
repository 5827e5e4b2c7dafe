// The extension list as the user types it into "Search extensions:" (and as the settings file
// holds it): the entries kept, their packed size and the matching of file names, against a
// plain reading of the same text. A file's extension is read by extensionOf and compared the
// same way.
//
// Input: the first byte chooses which probe is asked for; up to the first NUL byte the rest is
// the list's text, after it a file name.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "share/extension_list.h"

using namespace skarvion;

namespace {

// Words between runs of ';' and ' ', kept while the packed form (each word and a NUL, one
// NUL at the end) fits 256 bytes; the first that does not fit ends the list.
std::vector<std::string> plainEntries(std::string_view text, size_t& packed) {
    std::vector<std::string> words;
    std::string word;
    bool full = false;
    packed = 1;
    auto finish = [&] {
        if (word.empty() || full) return;
        if (packed + word.size() + 1 > ExtensionList::kPackedCapacity) {
            full = true;
            return;
        }
        packed += word.size() + 1;
        words.push_back(word);
    };
    for (char c : text) {
        if (c == ';' || c == ' ') {
            finish();
            word.clear();
        } else {
            word.push_back(c);
        }
    }
    finish();
    return words;
}

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

bool sameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// After the last '.', unless a '/' or '\' comes after it; the whole name without such a dot.
std::string_view plainExtension(std::string_view name) {
    const size_t dot = name.rfind('.');
    const size_t slash = name.find_last_of("/\\");
    if (dot == std::string_view::npos || (slash != std::string_view::npos && slash > dot)) {
        return name;
    }
    return name.substr(dot + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t choice = data[0];
    const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
    const size_t nul = input.find('\0');
    const std::string_view text = input.substr(0, nul);
    const std::string_view name =
        nul == std::string_view::npos ? std::string_view() : input.substr(nul + 1);

    ExtensionList list;
    list.assign(text);
    size_t packed = 0;
    const std::vector<std::string> expected = plainEntries(text, packed);
    FUZZ_CHECK(list.entries() == expected);
    FUZZ_CHECK(list.packedSize() == packed);
    FUZZ_CHECK(list.packedSize() <= ExtensionList::kPackedCapacity);

    // Every entry is found in any letter case; the name's extension exactly when an entry
    // equals it ignoring case.
    if (!expected.empty()) {
        std::string probe = expected[choice % expected.size()];
        for (char& c : probe) {
            if ((choice & 0x80) && c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        }
        FUZZ_CHECK(list.contains(probe));
    }
    const std::string_view extension = extensionOf(name);
    FUZZ_CHECK(extension == plainExtension(name));
    bool listed = false;
    for (const std::string& entry : expected) listed = listed || sameIgnoringCase(entry, extension);
    FUZZ_CHECK(list.contains(extension) == listed);

    // Assigning again replaces the list whole.
    list.assign(name);
    FUZZ_CHECK(list.entries() == plainEntries(name, packed));
    return 0;
}
