#include "core/ini_file.h"

#include "core/ascii.h"

#include <cstddef>

#include "core/file_io.h"

namespace skarvion::ini {

namespace {

// One line of the file as it stands, with its own line end, so that lines nobody writes to go
// back to the file byte for byte.
struct Line {
    std::string text;
    std::string end;  // "\n", "\r\n", or empty for a last line without one
};

enum class Kind { Blank, Comment, Section, Setting, Other };

struct Parsed {
    Kind kind = Kind::Other;
    std::string_view name;  // section name or key
    std::string_view value;
};

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
}

Parsed parse(std::string_view text) {
    std::string_view line = trim(text);
    if (line.empty()) return {Kind::Blank, {}, {}};
    if (line.front() == ';' || line.front() == '#') return {Kind::Comment, {}, {}};
    if (line.front() == '[') {
        size_t close = line.find(']');
        if (close != std::string_view::npos) {
            return {Kind::Section, trim(line.substr(1, close - 1)), {}};
        }
        return {Kind::Other, {}, {}};
    }
    size_t equals = line.find('=');
    if (equals == std::string_view::npos) return {Kind::Other, {}, {}};
    return {Kind::Setting, trim(line.substr(0, equals)), trim(line.substr(equals + 1))};
}

std::vector<Line> splitLines(const std::string& content) {
    std::vector<Line> lines;
    size_t start = 0;
    while (start < content.size()) {
        size_t newline = content.find('\n', start);
        if (newline == std::string::npos) {
            lines.push_back({content.substr(start), ""});
            break;
        }
        size_t stop = newline;
        bool crlf = stop > start && content[stop - 1] == '\r';
        if (crlf) --stop;
        lines.push_back({content.substr(start, stop - start), crlf ? "\r\n" : "\n"});
        start = newline + 1;
    }
    return lines;
}

// New lines follow the convention the file already has.
std::string lineEndOf(const std::vector<Line>& lines) {
    for (const Line& line : lines) {
        if (!line.end.empty()) return line.end;
    }
    return "\n";
}

// Index of the first header of the section, or npos.
size_t findSection(const std::vector<Line>& lines, std::string_view section) {
    for (size_t i = 0; i < lines.size(); ++i) {
        Parsed parsed = parse(lines[i].text);
        if (parsed.kind == Kind::Section && equalsIgnoringCase(parsed.name, section)) return i;
    }
    return std::string::npos;
}

// A value is one line of the file; a line break inside it would start lines of its own and
// could even plant other keys, so the value ends at the first one.
std::string_view singleLine(std::string_view value) {
    size_t stop = value.find_first_of("\r\n");
    return stop == std::string_view::npos ? value : value.substr(0, stop);
}

bool isQuoted(std::string_view value) {
    return value.size() >= 2 && value.front() == '"' && value.back() == '"';
}

// Blanks around a value are not part of it when the file is read, and one pair of enclosing
// quotes is taken off. A value those rules would change is therefore written in quotes: one
// that begins or ends with a blank, or that is itself enclosed in quotes.
std::string fileForm(std::string_view value) {
    if (value.empty() || !(isBlank(value.front()) || isBlank(value.back()) || isQuoted(value))) {
        return std::string(value);
    }
    std::string quoted;
    quoted.reserve(value.size() + 2);
    quoted.append(1, '"').append(value).append(1, '"');
    return quoted;
}

void writeOne(std::vector<Line>& lines, std::string_view section, std::string_view key,
              std::string_view value, const std::string& lineEnd) {
    std::string text;
    text.append(key).append("=").append(fileForm(singleLine(value)));

    size_t header = findSection(lines, section);
    if (header == std::string::npos) {
        if (!lines.empty() && lines.back().end.empty()) lines.back().end = lineEnd;
        std::string sectionLine;
        sectionLine.append(1, '[').append(section).append(1, ']');
        lines.push_back({std::move(sectionLine), lineEnd});
        lines.push_back({std::move(text), lineEnd});
        return;
    }

    // A new key goes after the section's last line of substance, so that blank lines and the
    // comments that introduce the next section stay where they are.
    size_t last = header;
    for (size_t i = header + 1; i < lines.size(); ++i) {
        Parsed parsed = parse(lines[i].text);
        if (parsed.kind == Kind::Section) break;
        if (parsed.kind == Kind::Setting && equalsIgnoringCase(parsed.name, key)) {
            lines[i].text = std::move(text);
            return;
        }
        if (parsed.kind != Kind::Blank && parsed.kind != Kind::Comment) last = i;
    }
    if (lines[last].end.empty()) lines[last].end = lineEnd;
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(last) + 1,
                 Line{std::move(text), lineEnd});
}

}  // namespace

std::optional<std::string> readValue(const std::string& path, std::string_view section,
                                     std::string_view key, size_t bufferSize) {
    std::string content;
    if (fileio::readWholeFile(path, content) != fileio::ReadResult::Ok) return std::nullopt;
    std::vector<Line> lines = splitLines(content);
    size_t header = findSection(lines, section);
    if (header == std::string::npos) return std::nullopt;
    for (size_t i = header + 1; i < lines.size(); ++i) {
        Parsed parsed = parse(lines[i].text);
        if (parsed.kind == Kind::Section) break;
        if (parsed.kind == Kind::Setting && equalsIgnoringCase(parsed.name, key)) {
            std::string_view value = parsed.value;
            if (isQuoted(value)) value = value.substr(1, value.size() - 2);
            size_t room = bufferSize > 0 ? bufferSize - 1 : 0;
            return std::string(value.substr(0, room));
        }
    }
    return std::nullopt;
}

bool writeValues(const std::string& path, std::string_view section,
                 const std::vector<std::pair<std::string, std::string>>& values) {
    std::string content;
    // A file that exists but cannot be read is not rewritten: its other lines would be lost.
    if (fileio::readWholeFile(path, content) == fileio::ReadResult::Failed) return false;
    std::vector<Line> lines = splitLines(content);
    const std::string lineEnd = lineEndOf(lines);
    for (const auto& [key, value] : values) writeOne(lines, section, key, value, lineEnd);

    std::string updated;
    updated.reserve(content.size() + 64 * values.size());
    for (const Line& line : lines) updated.append(line.text).append(line.end);
    return fileio::replaceFile(path, updated);
}

}  // namespace skarvion::ini
