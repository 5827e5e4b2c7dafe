/*
 * Makes 16-byte identifiers, gives access to them as 32-bit words and converts them to and from
 * hexadecimal text. A new identifier is filled by getrandom or, when that fails, from
 * /dev/urandom, and a result of all zeros is changed through setWord. The text follows the stored
 * byte order, so idFromHex restores exactly what idToHex wrote.
 */
#include "core/message_id.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>

#include "core/random.h"

namespace skarvion {

namespace {

constexpr char kDigits[] = "0123456789ABCDEF";

// -1 for anything but "0"-"9" and "A"-"F": lower case is not a digit of the text form.
int digitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool fillFromGetrandom(uint8_t* out, size_t size) {
    size_t done = 0;
    // One call may give fewer bytes than asked for, so each round asks for the rest behind what is
    // already there; a signal (EINTR) just repeats the call.
    while (done < size) {
        ssize_t n = ::getrandom(out + done, size - done, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// For kernels without getrandom(2).
bool fillFromDevice(uint8_t* out, size_t size) {
    int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::read(fd, out + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    // An error or end of file can leave the buffer partly filled; that counts as failure, and
    // newMessageId then clears it.
    return done == size;
}

}  // namespace

bool MessageId::isZero() const {
    for (uint8_t b : bytes) {
        if (b != 0) return false;
    }
    return true;
}

uint32_t MessageId::word(int index) const {
    // The index must be 0 to 3; word 2 starts at byte 8. Bytes 78 56 34 12 (hexadecimal) read as
    // 0x12345678 whatever the byte order of the machine.
    const uint8_t* p = bytes.data() + 4 * index;
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void MessageId::setWord(int index, uint32_t value) {
    uint8_t* p = bytes.data() + 4 * index;
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(value >> (8 * i));
}

void newMessageId(MessageId& id, Random& random) {
    id.bytes.fill(0);
    if (!fillFromGetrandom(id.bytes.data(), id.bytes.size())) {
        if (!fillFromDevice(id.bytes.data(), id.bytes.size())) id.bytes.fill(0);
    }
    // Callers rely on a generated identifier never being all zero, whatever the source gave.
    if (id.isZero()) id.setWord(random.next() % 4, 1);
}

std::string idToHex(const MessageId& id) {
    std::string text;
    text.reserve(32);
    for (uint8_t b : id.bytes) {
        text.push_back(kDigits[b >> 4]);
        text.push_back(kDigits[b & 0x0F]);
    }
    return text;
}

int idFromHex(std::string_view text, MessageId& id) {
    size_t position = 0;
    for (int word = 0; word < 4; ++word) {
        // The identifier is written while the text is read: a failure in the third word leaves two
        // new words, a third that is zero or partly filled, and the old fourth.
        id.setWord(word, 0);
        for (int byte = 0; byte < 4; ++byte) {
            // A short text ends where its terminator would be: that is not a digit either.
            if (position + 2 > text.size()) return 1;
            int high = digitValue(text[position]);
            int low = digitValue(text[position + 1]);
            if (high < 0 || low < 0) return 1;
            // The digits "A7" give 10 << 4 | 7, which is 0xA7.
            id.bytes[static_cast<size_t>(4 * word + byte)] = static_cast<uint8_t>(high << 4 | low);
            position += 2;
        }
    }
    return 0;
}

}  // namespace skarvion
