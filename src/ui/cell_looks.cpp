/*
 * Turns plain cell text into what a list displays: a status becomes a state with a percentage, and
 * a byte count becomes a short size with a unit. Both readers trim blanks first and work from the
 * text alone. Text they don't recognise yields the Plain state or no value.
 */
#include "ui/cell_looks.h"

#include <cstdint>
#include <cstdio>

#include "core/ascii.h"

namespace skarvion::ui {

namespace {

// A transfer whose length was never announced shows this share.
constexpr int64_t kUnknownPercentage = 666;

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

bool startsWithIgnoringCase(std::string_view text, std::string_view start) {
    return text.size() >= start.size() && equalsIgnoringCase(text.substr(0, start.size()), start);
}

}  // namespace

TransferLook readTransferLook(std::string_view status) {
    using State = TransferLook::State;
    std::string_view text = trimmed(status);
    // "NN%" and whatever follows it (the rate).
    size_t digits = 0;
    int64_t share = 0;
    // Twelve digits cannot overflow the share; a longer run leaves a digit where '%' is expected
    // and falls through to the word checks.
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9' && digits < 12) {
        share = share * 10 + (text[digits] - '0');
        ++digits;
    }
    if (digits > 0 && digits < text.size() && text[digits] == '%') {
        // Tested before the cap below, which would otherwise turn 666 into a full 100.
        if (share == kUnknownPercentage) return {State::Unknown, 0};
        return {State::Running, static_cast<int>(share > 100 ? 100 : share)};
    }
    if (equalsIgnoringCase(text, "Complete")) return {State::Complete, 100};
    if (startsWithIgnoringCase(text, "Error") || startsWithIgnoringCase(text, "Can't")) {
        return {State::Failed, 0};
    }
    if (startsWithIgnoringCase(text, "Connecting") || equalsIgnoringCase(text, "Downloading") ||
        equalsIgnoringCase(text, "Requesting")) {
        return {State::Waiting, 0};
    }
    return {State::Plain, 0};
}

std::optional<std::string> formatByteSize(std::string_view text) {
    std::string_view digits = trimmed(text);
    // Any 19-digit number fits in 64 unsigned bits, so the sum below cannot wrap.
    if (digits.empty() || digits.size() > 19) return std::nullopt;
    uint64_t bytes = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        bytes = bytes * 10 + static_cast<uint64_t>(c - '0');
    }
    if (bytes < 1024) return std::to_string(bytes) + " B";
    static constexpr const char* kUnits[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
    double value = static_cast<double>(bytes) / 1024;
    size_t unit = 0;
    // 1023.96 KB would print as "1024 KB": such a value goes up a unit, as "1.0 MB".
    while (value >= 999.95 && unit + 1 < std::size(kUnits)) {
        value /= 1024;
        ++unit;
    }
    char shown[32];
    // From 99.95 on, one decimal would round up to "100.0", so the decimal is dropped: 1536 bytes
    // show as "1.5 KB", 102400 as "100 KB".
    if (value < 99.95) {
        std::snprintf(shown, sizeof shown, "%.1f %s", value, kUnits[unit]);
    } else {
        std::snprintf(shown, sizeof shown, "%.0f %s", value, kUnits[unit]);
    }
    return std::string(shown);
}

}  // namespace skarvion::ui
