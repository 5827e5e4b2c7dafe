# Writes the manual page skarvion(1) from the README, so that the two never say different
# things: NAME and the start of DESCRIPTION from "What it is" (its first paragraph), SYNOPSIS,
# the rest of DESCRIPTION and OPTIONS from "Command line", KEYS from "Keys and menus", FILES
# from "Where its files live".
#
#   awk -v version=0.45 -f man_page.awk README.md > skarvion.1
#
# The README's markup is little: paragraphs, "- " lists (continued by indented lines), code
# fences, `code` and **bold**.

function roff(text,    out, start, span) {
    gsub(/\\/, "\\e", text)
    out = ""
    while (match(text, /`[^`]*`/)) {
        span = substr(text, RSTART + 1, RLENGTH - 2)
        gsub(/-/, "\\-", span)
        out = out substr(text, 1, RSTART - 1) "\\fB" span "\\fR"
        text = substr(text, RSTART + RLENGTH)
    }
    text = out text
    while (match(text, /\*\*[^*]*\*\*/)) {
        text = substr(text, 1, RSTART - 1) "\\fB" substr(text, RSTART + 2, RLENGTH - 4) "\\fR" \
               substr(text, RSTART + RLENGTH)
    }
    # A line that starts with a dot or a quote would be read as a request.
    if (text ~ /^[.']/) text = "\\&" text
    return text
}

function add(section, text) {
    body[section] = body[section] text "\n"
}

# Ends the paragraph or list entry being gathered and files it under its section.
function flush(    head, rest) {
    if (item != "") {
        if (part == "commandline" && item ~ /^`-/) {
            # "- `--option ARG` does this": the option as the entry's tag.
            match(item, /^`[^`]*`(, `[^`]*`)*/)
            head = substr(item, 1, RLENGTH)
            rest = substr(item, RLENGTH + 1)
            sub(/^[ ]+/, "", rest)
            add("OPTIONS", ".TP\n" roff(head) "\n" roff(rest))
        } else if (part == "files" || part == "keys") {
            if (match(item, /^(`[^`]*`|\*\*[^*]*\*\*)[^:]*: /)) {
                head = substr(item, 1, RLENGTH - 2)
                rest = substr(item, RLENGTH + 1)
                add(part == "files" ? "FILES" : "KEYS", ".TP\n" roff(head) "\n" roff(rest))
            } else {
                add(part == "files" ? "FILES" : "KEYS", ".IP \\(bu 2\n" roff(item))
            }
        } else {
            add("DESCRIPTION", ".IP \\(bu 2\n" roff(item))
        }
    } else if (text != "") {
        if (part == "about" && !aboutDone) {
            add("DESCRIPTION", ".PP\n" roff(text))
            aboutDone = 1
        } else if (part == "commandline") {
            add("DESCRIPTION", ".PP\n" roff(text))
        } else if (part == "files") {
            add("FILES", ".PP\n" roff(text))
        } else if (part == "keys") {
            add("KEYS", ".PP\n" roff(text))
        }
    }
    item = ""
    text = ""
}

/^## / {
    flush()
    heading = substr($0, 4)
    part = ""
    if (heading == "What it is") part = "about"
    if (heading == "Command line") part = "commandline"
    if (heading == "Keys and menus") part = "keys"
    if (heading == "Where its files live") part = "files"
    next
}

/^```/ {
    flush()
    fenced = !fenced
    next
}

fenced {
    if (part == "commandline") {
        line = roff($0)
        gsub(/-/, "\\-", line)
        add("SYNOPSIS", line)
    }
    next
}

part == "" { next }

/^[ \t]*$/ {
    flush()
    next
}

/^- / {
    flush()
    item = substr($0, 3)
    next
}

/^  / && item != "" {
    line = $0
    sub(/^[ ]+/, "", line)
    item = item " " line
    next
}

{
    if (item != "") flush()
    text = text == "" ? $0 : text " " $0
}

END {
    flush()
    print ".TH SKARVION 1 \"\" \"skarvion " version "\" \"User Commands\""
    print ".SH NAME"
    print "skarvion, skarvion\\-desktop \\- a node of the SkarvionNet, a decentralised file\\-sharing network"
    print ".SH SYNOPSIS"
    print ".nf"
    printf "%s", body["SYNOPSIS"]
    print ".fi"
    print ".SH DESCRIPTION"
    printf "%s", body["DESCRIPTION"]
    print ".SH OPTIONS"
    printf "%s", body["OPTIONS"]
    if (body["KEYS"] != "") {
        print ".SH KEYS"
        printf "%s", body["KEYS"]
    }
    print ".SH FILES"
    printf "%s", body["FILES"]
}
