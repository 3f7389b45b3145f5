// Names between code page 437 and UTF-8, and records as hex.
#include "commands/text.h"

#include <cstdio>

#include "console/cp437.h"
#include "data/records.h"

// The caller must keep at below text.size(), since the lead byte is read unchecked. On false, at
// stays where it was, though ch may already hold part of a value.
bool next_utf8(std::string_view text, size_t& at, char32_t& ch) {
    auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(at);
    size_t extra;
    char32_t least;
    if (lead < 0x80) {
        ch = lead;
        ++at;
        return true;
    } else if ((lead & 0xE0) == 0xC0) {
        extra = 1;
        least = 0x80;
        ch = lead & 0x1Fu;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2;
        least = 0x800;
        ch = lead & 0x0Fu;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3;
        least = 0x10000;
        ch = lead & 0x07u;
    } else {
        return false;
    }
    // at + extra is the index of the last byte of the sequence, so it has to lie inside the text
    // before the loop reads up to it.
    if (at + extra >= text.size()) return false;
    for (size_t i = 1; i <= extra; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return false;
        ch = (ch << 6) | (byte(at + i) & 0x3Fu);
    }
    // The bit patterns alone let overlong forms through: C1 81 decodes to 0x41, which is below the
    // least value 0x80 for two bytes and so is refused.
    if (ch < least || ch > 0x10FFFF || (ch >= 0xD800 && ch <= 0xDFFF)) return false;
    at += extra + 1;
    return true;
}

std::string field_to_utf8(const char* field, size_t size) {
    std::string out;
    size_t length = field_length(field, size);
    // The cast matters for bytes from 0x80 up: where char is signed they would index the table
    // with a negative number.
    for (size_t i = 0; i < length; ++i)
        append_utf8(out, CP437[static_cast<unsigned char>(field[i])]);
    return out;
}

// On false, bytes keeps what was converted before the fault, so it is only good when the result is
// true.
bool utf8_to_cp437(std::string_view text, std::string& bytes, std::string& error) {
    bytes.clear();
    size_t at = 0;
    while (at < text.size()) {
        char32_t ch;
        if (!next_utf8(text, at, ch)) {
            // A spreadsheet's plain CSV is often in the system's 8-bit code page.
            error = "not UTF-8 text (save the file as UTF-8 CSV)";
            return false;
        }
        int byte = cp437_from_unicode(ch);
        if (byte < 0) {
            // The longest code, U+10FFFF, takes nine bytes with its end mark, so it fits.
            char code[16];
            std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(ch));
            error = "the character ";
            // A character below 0x20, or 0x7F, is told by its code alone, so that it does not get
            // into the message raw: a bell gives "the character U+0007 is not in code page 437".
            if (ch >= 0x20 && ch != 0x7F) {
                append_utf8(error, ch);
                error += " (" + std::string(code) + ")";
            } else {
                error += code;
            }
            error += " is not in code page 437";
            return false;
        }
        bytes += static_cast<char>(byte);
    }
    return true;
}

// Counts the bytes that are not continuation bytes (10xxxxxx), so the two bytes C3 A9 count as
// one. Nothing is decoded, and malformed text gets a count too.
size_t utf8_length(std::string_view text) {
    size_t count = 0;
    for (char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
    return count;
}

std::string shortened(std::string_view text) {
    constexpr size_t MOST = 40;
    size_t count = 0;
    for (size_t at = 0; at < text.size(); ++at) {
        if ((static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) continue;
        // The 41st character's first byte is where the cut falls, so no character is split, and a
        // text of exactly 40 comes back whole without the ellipsis.
        if (++count > MOST) return std::string(text.substr(0, at)) + "\u2026";
    }
    return std::string(text);
}

std::string quoted_input(std::string_view text) {
    // Appended piece by piece: g++ 12 at -O3 warns falsely (-Wrestrict) on "'" + a temporary.
    std::string quoted = "'";
    quoted += shortened(text);
    quoted += "'";
    return quoted;
}

std::string to_hex(const void* data, size_t size) {
    static const char DIGITS[] = "0123456789abcdef";
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::string out;
    for (size_t i = 0; i < size; ++i) {
        if (i > 0) out += ' ';
        // High half first: 0x4F gives "4f".
        out += DIGITS[bytes[i] >> 4];
        out += DIGITS[bytes[i] & 15];
    }
    return out;
}

bool from_hex(std::string_view text, size_t size, std::vector<unsigned char>& bytes,
              std::string& error) {
    bytes.clear();
    // The first digit of a pair while it waits for its second, or -1 between pairs.
    int high = -1;
    for (char c : text) {
        int digit;
        // A blank leaves high alone, so it may even split a pair: "4 f" reads as 0x4F.
        if (c == ' ') continue;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else {
            error = "not hex digits";
            return false;
        }
        if (high < 0) {
            high = digit;
        } else {
            bytes.push_back(static_cast<unsigned char>(high * 16 + digit));
            high = -1;
        }
    }
    // A digit left without its partner is an error even when the count is right. With size 2, "4f
    // 0" gives "holds 1 and a half bytes, not 2".
    if (high >= 0 || bytes.size() != size) {
        error = "holds " + std::to_string(bytes.size()) + (high >= 0 ? " and a half" : "") +
                " bytes, not " + std::to_string(size);
        return false;
    }
    return true;
}
