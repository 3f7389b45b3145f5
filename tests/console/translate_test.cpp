// The terminal's pure translations: keys with their timing, colours, characters and rows.
#include "console/translate.h"

#include <gtest/gtest.h>
#include <langinfo.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "console/screen_model.h"

namespace {

// Shows both fields as decimal numbers, so plain('x') becomes "{0, 120}". std::to_string widens
// the bytes to int, which keeps a control code such as 27 from going raw into a failure message.
std::string show(const keystroke& key) {
    return '{' + std::to_string(key.scan) + ", " + std::to_string(key.ch) + '}';
}

// Joins the keys into one string, so that a single comparison covers their number, order and
// values. An empty list gives an empty string, which is how a test says that no key came.
std::string show(const std::vector<keystroke>& keys) {
    std::string text;
    for (const keystroke& key : keys) text += show(key) + " ";
    return text;
}

// The one key that stands for input the decoder takes as a key press but has no code for. It
// carries KEY_EXTENDED like an arrow, and differs from one by its scan code alone.
constexpr keystroke unknown{SCAN_UNKNOWN, KEY_EXTENDED};
constexpr keystroke esc{SCAN_ESC, KEY_ESC_CODE};
constexpr keystroke enter{SCAN_ENTER, KEY_ENTER_CODE};
constexpr keystroke backspace{SCAN_BACKSPACE, KEY_BACKSPACE_CODE};
// Arrows, Home, function keys and the like: the scan code tells them apart, while ch holds the
// KEY_EXTENDED marker in place of a character.
constexpr keystroke extended(uint8_t scan) {
    return keystroke{scan, KEY_EXTENDED};
}
// A key known by its character alone, with scan 0. For letters beyond ASCII ch is the code page
// 437 byte, so é is expected as plain(0x82) and not as its Unicode value 0xE9.
constexpr keystroke plain(uint8_t ch) {
    return keystroke{0, ch};
}

// One thing that happens to the decoder: a character arriving at a time, or, with no
// character, a look at the time when nothing has come.
struct input_event {
    char32_t ch;  // 0: nothing came by `at`
    long long at;
};

// Feeds the events in order to one decoder, so an unfinished sequence carries over from one event
// to the next. Nothing is flushed at the end: input still pending then gives no key, and the case
// of a lone Esc looked at after 25 ms, which expects an empty list, depends on that.
std::vector<keystroke> run_decoder(const std::vector<input_event>& events, int escape_delay_ms) {
    key_decoder decoder;
    decoder.escape_delay_ms = escape_delay_ms;
    std::vector<keystroke> out;
    for (const input_event& e : events) {
        // Room for two, because one character can end what was pending and be a key itself: ESC at
        // 0 and x at 40 give Esc and x from the single call for x. An idle look gives one key at
        // most, so it fills keys[0] alone.
        keystroke keys[2];
        if (e.ch == 0) {
            if (decode_idle(decoder, e.at, keys[0])) out.push_back(keys[0]);
            continue;
        }
        int count = decode_char(decoder, e.ch, e.at, keys);
        out.insert(out.end(), keys, keys + count);
    }
    return out;
}

// The delay comes last and has a default, so a row names it just where it tests another ESCDELAY.
struct timing_case {
    const char* label;
    std::vector<input_event> events;
    std::vector<keystroke> expected;
    int escape_delay_ms = DEFAULT_ESCAPE_DELAY_MS;
};

// Two gaps are at work. After a bare ESC the escape delay counts; once a '[' has joined it, the
// longer SEQUENCE_GAP_MS does. Both run from the latest character, and a gap must be exceeded, not
// just reached: a look at 25 ms leaves the ESC pending, and one at 26 ms turns it into Esc.
TEST(KeyDecoding, EscapeTimingDecidesBetweenEscAltAndKeySequences) {
    // The split arrow shows the change of gap: ESC at 0, '[' at 5, a look at 60 that yields
    // nothing though the escape delay is long past, and B at 100 that completes Down. With three
    // ESCs, the third settles the first two as one unknown key and then waits by itself, until the
    // look at 40 finds it 38 ms old and gives Esc.
    const timing_case cases[] = {
        {"a lone Esc waits out the delay, then acts", {{27, 0}, {0, 20}, {0, 26}}, {esc}},
        {"a lone Esc does not act within the delay", {{27, 0}, {0, 25}}, {}},
        {"Alt+x: ESC and x within the delay", {{27, 0}, {'x', 10}}, {unknown}},
        {"Alt+Enter is no Enter", {{27, 0}, {'\r', 3}}, {unknown}},
        {"Esc, then x typed after the delay", {{27, 0}, {'x', 40}}, {esc, plain('x')}},
        {"an arrow in one read", {{27, 0}, {'[', 0}, {'B', 0}}, {extended(SCAN_DOWN)}},
        {"an arrow split after ESC [ beyond the escape delay",
         {{27, 0}, {'[', 5}, {0, 60}, {'B', 100}},
         {extended(SCAN_DOWN)}},
        {"an arrow split by more than a sequence may take",
         {{27, 0}, {'[', 5}, {'B', 5 + SEQUENCE_GAP_MS + 1}},
         {unknown, plain('B')}},
        {"ESC [ with nothing after it",
         {{27, 0}, {'[', 5}, {0, 5 + SEQUENCE_GAP_MS + 1}},
         {unknown}},
        {"ESC [ broken by a letter outside any sequence",
         {{27, 0}, {'[', 0}, {U'\u00e9', 1}},
         {unknown, plain(0x82)}},
        {"ESC [ broken by a new arrow",
         {{27, 0}, {'[', 0}, {27, 1}, {'[', 1}, {'A', 1}},
         {unknown, extended(SCAN_UP)}},
        {"Alt on an arrow, ESC ESC [ A", {{27, 0}, {27, 0}, {'[', 0}, {'A', 0}}, {unknown}},
        {"Alt+Esc, two ESCs and nothing more", {{27, 0}, {27, 2}, {0, 40}}, {unknown}},
        {"three ESCs: Alt+Esc, then a lone Esc",
         {{27, 0}, {27, 1}, {27, 2}, {0, 40}},
         {unknown, esc}},
        {"too many parameters: one unknown key, no stray digits",
         {{27, 0},  {'[', 0}, {'1', 0}, {'1', 0}, {'1', 0}, {'1', 0}, {'1', 0},
          {'1', 0}, {'1', 0}, {'1', 0}, {'1', 0}, {'1', 0}, {'1', 0}, {'1', 0},
          {'1', 0}, {'1', 0}, {'1', 0}, {'1', 0}, {'1', 0}, {'1', 0}, {'A', 0}},
         {unknown}},
        {"a longer ESCDELAY waits longer",
         {{27, 0}, {0, 150}, {'[', 190}, {'A', 195}},
         {extended(SCAN_UP)},
         200},
        {"a longer ESCDELAY still lets a lone Esc act", {{27, 0}, {0, 150}, {0, 201}}, {esc}, 200},
        {"ESCDELAY 0: a sequence read at once is still whole",
         {{27, 7}, {'O', 7}, {'A', 7}},
         {extended(SCAN_UP)},
         0},
    };
    // The lists are compared by their text, so a mismatch prints both sequences in full next to
    // the case's label.
    for (const timing_case& c : cases) {
        std::vector<keystroke> got = run_decoder(c.events, c.escape_delay_ms);
        EXPECT_EQ(show(got), show(c.expected)) << c.label;
    }
}

// Here the characters come at one instant and no idle look follows. The spelling alone decides,
// and a sequence must give its key on its final character, without help from a timeout.
TEST(KeyDecoding, WholeSequencesAndCharactersGiveTheirKeys) {
    struct sequence_case {
        std::u32string input;
        std::vector<keystroke> expected;
    };
    // The second parameter holds the modifiers, and 1 stands for none: "1;1B" is a plain Down,
    // while "1;2A" is a shifted Up and so unknown. An empty one, as in "2;A", is unknown too. The
    // character after ESC matters as much: ESC [ H is Home, but ESC H is Alt+H. Function keys have
    // consecutive scan codes, so SCAN_F1 + 3 is F4.
    const sequence_case cases[] = {
        {U"\x1b[A", {extended(SCAN_UP)}},
        {U"\x1bOA", {extended(SCAN_UP)}},
        {U"\x1b[D", {extended(SCAN_LEFT)}},
        {U"\x1bOC", {extended(SCAN_RIGHT)}},
        {U"\x1b[1A", {extended(SCAN_UP)}},
        {U"\x1b[1;1B", {extended(SCAN_DOWN)}},
        {U"\x1b[H", {extended(SCAN_HOME)}},
        {U"\x1bOF", {extended(SCAN_END)}},
        {U"\x1b[1~", {extended(SCAN_HOME)}},
        {U"\x1b[7~", {extended(SCAN_HOME)}},
        {U"\x1b[4~", {extended(SCAN_END)}},
        {U"\x1b[2~", {extended(SCAN_INSERT)}},
        {U"\x1b[3~", {extended(SCAN_DELETE)}},
        {U"\x1b[5~", {extended(SCAN_PGUP)}},
        {U"\x1b[6~", {extended(SCAN_PGDN)}},
        {U"\x1bOP", {extended(SCAN_F1)}},
        {U"\x1b[11~", {extended(SCAN_F1)}},
        {U"\x1b[[A", {extended(SCAN_F1)}},  // the Linux console
        {U"\x1bOS", {extended(SCAN_F1 + 3)}},
        {U"\x1b[15~", {extended(SCAN_F1 + 4)}},
        {U"\x1b[17~", {extended(SCAN_F1 + 5)}},
        {U"\x1b[21~", {extended(SCAN_F10)}},
        {U"\x1bOM", {enter}},  // the keypad's Enter
        {U"\x1bOk", {plain('+')}},
        {U"\x1bOm", {plain('-')}},
        // Keys that the console has no code for, and modified keys, are all one unknown key:
        // F11, Shift+Up, Alt+Up, Ctrl+F1, Shift+Tab, a pasted text's bracket, Alt+letters.
        {U"\x1b[23~", {unknown}},
        {U"\x1b[1;2A", {unknown}},
        {U"\x1b[1;3A", {unknown}},
        {U"\x1b[1;5P", {unknown}},
        {U"\x1b[Z", {unknown}},
        {U"\x1b[200~", {unknown}},
        {U"\x1b[5;3~", {unknown}},
        {U"\x1b[2;A", {unknown}},
        {U"\x1bx", {unknown}},
        {U"\x1bH", {unknown}},
        {U"\x1b\u00e9", {unknown}},
        // Characters outside any sequence.
        {U"\r", {enter}},
        {U"\n", {enter}},
        {U"\x7f", {backspace}},
        {U"\b", {backspace}},
        {U"H", {plain('H')}},
        {U"\x13\x11", {plain(19), plain(17)}},  // Ctrl-S and Ctrl-Q: keys like others
        {U"\f", {plain(KEY_REPAINT_CODE)}},
        {U"\u00e9\u00a3", {plain(0x82), plain(0x9C)}},
        {U"\u20ac", {}},  // not in code page 437
        {U"\u263a", {}},  // a picture of a control byte is not that byte
    };
    // Each case gets a fresh decoder through run_decoder, so a sequence left unfinished by one row
    // cannot swallow the start of the next.
    for (const sequence_case& c : cases) {
        std::vector<input_event> events;
        for (char32_t ch : c.input) events.push_back({ch, 0});
        std::string label;
        for (char32_t ch : c.input) {
            // Spells out ESC and whatever is not printable ASCII, since the raw characters would
            // act on the terminal that shows a failure. The cast to char loses nothing, as it is
            // reached for 0x20 to 0x7E alone.
            label += ch == 27                 ? "ESC "
                     : ch < 0x20 || ch > 0x7E ? "U+" + std::to_string(ch) + " "
                                              : std::string(1, char(ch));
        }
        EXPECT_EQ(show(run_decoder(events, DEFAULT_ESCAPE_DELAY_MS)), show(c.expected)) << label;
    }
}

// Random streams of what terminals send, at random times: whatever comes, the decoder stays
// within its bounds, and Esc comes only from an ESC that nothing followed within the delay.
TEST(KeyDecoding, RandomStreamsKeepTheEscRuleAndTheBounds) {
    // Repeats act as weights: ESC fills 3 of the 21 places and '[' 2, so that sequences begin,
    // break off and collide often. The digits, ';' and '~' extend them, the letters end them or
    // stand alone, and the euro sign is a character that gives no key.
    const char32_t alphabet[] = {27,  27,  27,  '[', '[', 'O',  '1', '2', '5',       ';',      '~',
                                 'A', 'B', 'H', 'P', 'x', '\r', 127, 3,   U'\u00e9', U'\u20ac'};
    // The zeros, 3 of 13, let several characters share one instant, as when a sequence is read
    // whole. 24, 25 and 26 lie around the default escape delay, where an error of one in the
    // comparison would show.
    const long long gaps[] = {0, 0, 0, 1, 10, 24, 25, 26, 60, 249, 250, 251, 400};
    // A fixed seed gives the same streams on each run, so a failure can be repeated. Any change to
    // the order or number of next() calls changes every stream after it.
    unsigned seed = 12345;
    auto next = [&seed](unsigned bound) {
        // A linear congruential generator; unsigned arithmetic wraps by definition, so the
        // overflow is harmless. The low bits of such a generator repeat after short periods, hence
        // the shift by 16. With a 32-bit unsigned the first call takes 12345 to 3554416254, whose
        // upper half is 54236; that is even, so next(2) gives 0 and the first stream runs with a
        // delay of 100. bound must not be 0.
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % bound;
    };
    for (int stream = 0; stream < 3000; ++stream) {
        key_decoder decoder;
        decoder.escape_delay_ms = next(2) ? DEFAULT_ESCAPE_DELAY_MS : 100;
        long long now = 0;
        // No character has come yet. With last_char at 0, an Esc given before any input fails the
        // check for 27 below, before this time is used.
        long long last_char_at = -1;
        char32_t last_char = 0;
        std::string history;
        for (int step = 0; step < 40; ++step) {
            // The gaps are never negative, so time stands still or moves forward, as the decoder's
            // elapsed times need.
            now += gaps[next(std::size(gaps))];
            keystroke keys[2];
            int count = 0;
            // About one step in five is a look with no input, the way a lone ESC gets to act
            // without a further character.
            bool idle = next(5) == 0;
            char32_t ch = 0;
            if (idle) {
                count = decode_idle(decoder, now, keys[0]) ? 1 : 0;
                history += "idle@" + std::to_string(now) + " ";
            } else {
                ch = alphabet[next(std::size(alphabet))];
                count = decode_char(decoder, ch, now, keys);
                history += std::to_string(ch) + "@" + std::to_string(now) + " ";
            }
            // Two is what the keys array holds, and so the most that one call may report. The
            // history in the message lists the stream so far, enough to replay it by hand.
            ASSERT_LE(count, 2) << history;
            ASSERT_LE(decoder.length, std::size(decoder.pending)) << history;
            // -1 stands for nothing pending, so there is nothing to wait for. Otherwise the wait
            // runs from 0, already due, to one more than the longer of the two gaps, the extra
            // millisecond being there because a gap has to be exceeded.
            int wait = decode_wait_ms(decoder, now);
            int longest = std::max(decoder.escape_delay_ms, SEQUENCE_GAP_MS) + 1;
            ASSERT_TRUE(wait >= -1 && wait <= longest) << wait << ": " << history;
            // The rule for Esc is checked against the character before this step, for last_char
            // and last_char_at are updated after the loop. With ESC at 0 and x at 40, the call for
            // x returns Esc and x, and the Esc is measured from the ESC, 40 ms back. Updating
            // first would compare it with x itself, at distance 0.
            for (int k = 0; k < count; ++k) {
                if (keys[k].ch != KEY_ESC_CODE) continue;
                // Character code 27 may come only with the scan code of Esc, so a stray ESC byte
                // that slips through as a plain character fails here.
                ASSERT_EQ(keys[k].scan, SCAN_ESC) << history;
                ASSERT_EQ(last_char, 27u) << "an Esc that no lone ESC made: " << history;
                ASSERT_GT(now - last_char_at, decoder.escape_delay_ms)
                    << "an Esc within the delay: " << history;
            }
            // An idle look leaves both values alone, so several looks in a row still measure from
            // the last real character.
            if (!idle) {
                last_char = ch;
                last_char_at = now;
            }
        }
        // A look far in the future has to settle whatever the stream left behind. Whether it
        // yields a key depends on how the stream ended, so the result is ignored and the empty
        // buffer alone is checked.
        keystroke key{};
        decode_idle(decoder, now + 100000, key);
        EXPECT_EQ(decoder.length, 0u) << "something left pending for ever: " << history;
    }
}

// The ESC comes at 100 and is asked about at 110: 10 ms are used up, so the delay plus one, less
// 10, remains. At 500 the time is long past, and the answer is 0, not a negative number, which
// would read as "nothing pending". Asking changes nothing in the decoder: after the question at
// 500, the '[' at 110 still joins the ESC and starts the longer gap afresh. The C completes the
// arrow, and the wait is -1 again.
TEST(KeyDecoding, TheWaitEndsJustPastTheGapOfWhatIsPending) {
    key_decoder decoder;
    EXPECT_EQ(decode_wait_ms(decoder, 0), -1);
    keystroke keys[2];
    decode_char(decoder, 27, 100, keys);
    EXPECT_EQ(decode_wait_ms(decoder, 110), DEFAULT_ESCAPE_DELAY_MS + 1 - 10);
    EXPECT_EQ(decode_wait_ms(decoder, 500), 0);
    decode_char(decoder, '[', 110, keys);
    EXPECT_EQ(decode_wait_ms(decoder, 110), SEQUENCE_GAP_MS + 1);
    decode_char(decoder, 'C', 120, keys);
    EXPECT_EQ(decode_wait_ms(decoder, 120), -1);
}

// The value has to be digits from start to end: a sign, a leading space or a unit brings back the
// default, as an unset or empty variable does. 0 is a valid delay. Too large a number is cut to
// MAX_ESCAPE_DELAY_MS, even one that fits no integer type, so overflow must not turn it into the
// default or a small delay.
TEST(KeyDecoding, EscdelayIsHonouredWithinBounds) {
    struct delay_case {
        const char* value;
        int expected;
    };
    // Each element names its type because a range-for over a braced list needs elements of one
    // known type; bare inner braces would not compile.
    for (const delay_case& c : {
             delay_case{nullptr, DEFAULT_ESCAPE_DELAY_MS},
             delay_case{"", DEFAULT_ESCAPE_DELAY_MS},
             delay_case{"100", 100},
             delay_case{"0", 0},
             delay_case{"-5", DEFAULT_ESCAPE_DELAY_MS},
             delay_case{"10ms", DEFAULT_ESCAPE_DELAY_MS},
             delay_case{"fast", DEFAULT_ESCAPE_DELAY_MS},
             delay_case{" 50", DEFAULT_ESCAPE_DELAY_MS},
             delay_case{"20000", MAX_ESCAPE_DELAY_MS},
             delay_case{"99999999999999999999999", MAX_ESCAPE_DELAY_MS},
         }) {
        // A null char pointer must not be streamed, hence the text that takes its place in the
        // message.
        EXPECT_EQ(escape_delay_from(c.value), c.expected) << (c.value ? c.value : "(unset)");
    }
}

// Sets the character set of the locale for one test, and puts the old one back.
class in_locale {
   public:
    // With a null name setlocale only reports the current setting. The string is copied at once,
    // as the next setlocale call may overwrite the C library's buffer.
    explicit in_locale(const char* name) : old_(std::setlocale(LC_CTYPE, nullptr)) {
        // A locale that the system lacks gives null and leaves the old one in force, so a test has
        // to check ok() before it relies on the name. LC_CTYPE alone is touched; number formats
        // and messages stay as they were.
        ok_ = std::setlocale(LC_CTYPE, name) != nullptr;
    }
    // Puts back the saved name whatever the test, or the code under test, has set in between.
    // Objects that nest are destroyed in reverse order, so the outermost one restores the first
    // locale.
    ~in_locale() { std::setlocale(LC_CTYPE, old_.c_str()); }
    // A copy would restore the locale a second time, perhaps after another test has set its own.
    in_locale(const in_locale&) = delete;
    in_locale& operator=(const in_locale&) = delete;
    bool ok() const { return ok_; }

   private:
    std::string old_;
    bool ok_ = false;
};

// decode_input_byte returns 1 when a character is complete, 0 when more bytes are needed and -1
// when bytes were dropped; ch counts only after a 1. The unfinished part lives in state, which is
// why one state must serve the whole stream.
TEST(KeyDecoding, InputBytesBecomeCharactersOfTheLocale) {
    in_locale utf8("C.UTF-8");
    ASSERT_TRUE(utf8.ok());
    input_decoder state;
    char32_t ch = 0;
    // é comes in two bytes, which may be read apart.
    EXPECT_EQ(decode_input_byte(state, 0xC3, ch), 0);
    // The lead 0xC3 gives the bits of 3 and the continuation 0xA9 those of 0x29: 3 * 64 + 0x29 is
    // 0xE9, é.
    EXPECT_EQ(decode_input_byte(state, 0xA9, ch), 1);
    EXPECT_EQ(ch, U'\u00e9');
    // A byte that begins nothing is dropped, and the next character comes whole.
    EXPECT_EQ(decode_input_byte(state, 0xFF, ch), -1);
    // 0xE2 announces three bytes, and the 0x41 that follows cannot continue it. The A is dropped
    // together with the broken start, and the state is empty again, so the ESC after it comes
    // through whole.
    EXPECT_EQ(decode_input_byte(state, 0xE2, ch), 0);
    EXPECT_EQ(decode_input_byte(state, 0x41, ch), -1);  // broken off
    EXPECT_EQ(decode_input_byte(state, 0x1B, ch), 1);
    EXPECT_EQ(ch, U'\x1b');
}

// The character set is UTF-8 by name for one test (the program's own UTF-8 paths serve, whatever
// the C library's locale), and is not after it.
class named_utf8 {
   public:
    // Sets a switch that the whole process shares. The destructor turns it off, not back to an
    // earlier value, so two of these must not overlap: the inner one would end the outer one's
    // effect.
    named_utf8() { charset_use_utf8_by_name(true); }
    ~named_utf8() { charset_use_utf8_by_name(false); }
    named_utf8(const named_utf8&) = delete;
    named_utf8& operator=(const named_utf8&) = delete;
};

// What made gives for input, held to the C library's own answer in C.UTF-8 (c_library, or
// expected where the two agree on purpose) and to expected by name, in the "C" locale.
template <typename F>
void expect_as_c_library_and_by_name(F made, const std::string& input, const std::string& expected,
                                     const char* c_library) {
    // Prints the input with its control and non-ASCII bytes escaped, so a failure in the shared
    // checks below can be traced to its row.
    SCOPED_TRACE(testing::PrintToString(input));
    {
        // The block ends the UTF-8 locale before the second half begins. The ASSERT leaves this
        // function, not the calling test, and is allowed here because the function returns void.
        in_locale here("C.UTF-8");
        ASSERT_TRUE(here.ok());
        EXPECT_EQ(made(input), c_library ? std::string(c_library) : expected) << "C library";
    }
    // In the "C" locale the C library cannot decode or write UTF-8, so a right answer has to come
    // from the program's own code. On leaving, the switch goes off first and then the locale goes
    // back.
    in_locale plain("C");
    named_utf8 utf8;
    EXPECT_EQ(made(input), expected) << "by name";
}

// What decode_input_byte makes of the bytes, one at a time: 0 for more, -1 for none, or the
// character in hex.
std::string decoded(const std::string& bytes) {
    input_decoder decoder;
    std::string out;
    // Read as unsigned char, a byte such as 0xC3 stays 195; a signed char would pass on a negative
    // number.
    for (unsigned char byte : bytes) {
        char32_t ch = 0;
        int made = decode_input_byte(decoder, byte, ch);
        char text[16];
        // Only a result of 1 makes ch meaningful; the other results are printed themselves. The
        // bytes C3 A9 thus give "0 E9".
        if (made == 1) {
            std::snprintf(text, sizeof text, "%X", static_cast<unsigned>(ch));
        } else {
            std::snprintf(text, sizeof text, "%d", made);
        }
        out += out.empty() ? text : std::string(" ") + text;
    }
    return out;
}

// The UTF-8 decoder of a UTF-8 name gives what the C library gives in C.UTF-8, byte for byte,
// in the "C" locale: but for values past U+10FFFF, which make no character.
TEST(KeyDecoding, Utf8ByNameDecodesAsTheCLibraryDoesInCUtf8) {
    struct decode_case {
        std::string bytes;
        const char* expected;
        const char* c_library;  // where it differs on purpose; null: the same
    };
    // The decoder judges a sequence on its last byte. E0 80 AF carries the value 0x2F, which fits
    // in one byte, so it answers 0, 0 and then -1. F4 90 80 80 comes to 0x110000, one past the
    // last code point. A breaking byte is lost with what it breaks: in C3 C3 A9 41 the second C3
    // spoils the first, A9 is then a stray continuation byte, and just 41 survives.
    const decode_case cases[] = {
        {"A\x1b\x7f", "41 1B 7F", nullptr},
        {"\xC2\x80", "0 80", nullptr},  // the lowest of each length
        {"\xE0\xA0\x80", "0 0 800", nullptr},
        {"\xF0\x90\x80\x80", "0 0 0 10000", nullptr},
        {"\xC3\xA9\xDF\xBF", "0 E9 0 7FF", nullptr},  // é, and the highest of two bytes
        {"\xE2\x82\xAC\xEF\xBF\xBD", "0 0 20AC 0 0 FFFD", nullptr},
        {"\xED\x9F\xBF\xEE\x80\x80", "0 0 D7FF 0 0 E000", nullptr},  // around the surrogates
        {"\xF0\x9F\x98\x80", "0 0 0 1F600", nullptr},
        {"\xF4\x8F\xBF\xBF", "0 0 0 10FFFF", nullptr},
        {"\xEF\xBF\xBE", "0 0 FFFE", nullptr},  // a noncharacter is still a character
        // Overlong forms, told once the sequence is complete; C0 and C1 at once.
        {"\xC0\x80\x41", "-1 -1 41", nullptr},
        {"\xC1\xBF", "-1 -1", nullptr},
        {"\xE0\x80\xAF\x41", "0 0 -1 41", nullptr},
        {"\xE0\x9F\xBF", "0 0 -1", nullptr},
        {"\xF0\x8F\xBF\xBF", "0 0 0 -1", nullptr},
        // Surrogates.
        {"\xED\xA0\x80\x41", "0 0 -1 41", nullptr},
        {"\xED\xBF\xBF", "0 0 -1", nullptr},
        // Stray continuation bytes, and bytes that begin nothing.
        {"\x80\xBF\x41", "-1 -1 41", nullptr},
        {"\xFE\xFF\x41", "-1 -1 41", nullptr},
        // A sequence broken off: the byte that breaks it is dropped too, not begun afresh.
        {"\xE2\x82\x41\x42", "0 0 -1 42", nullptr},
        {"\xC3\xC3\xA9\x41", "0 -1 -1 41", nullptr},
        {"\xF0\x9F\x98\x1b\x1b", "0 0 0 -1 1B", nullptr},
        // Past U+10FFFF, where the C library still gives the value, five- and six-byte forms too.
        {"\xF4\x90\x80\x80\x41", "0 0 0 -1 41", "0 0 0 110000 41"},
        {"\xF7\xBF\xBF\xBF", "0 0 0 -1", "0 0 0 1FFFFF"},
        {"\xF8\x88\x80\x80\x80", "0 0 0 0 -1", "0 0 0 0 200000"},
        {"\xFC\x84\x80\x80\x80\x80\x41", "0 0 0 0 0 -1 41", "0 0 0 0 0 4000000 41"},
    };
    for (const decode_case& c : cases)
        expect_as_c_library_and_by_name(decoded, c.bytes, c.expected, c.c_library);
}

// Colours

std::string show(const terminal_style& s) {
    // The buffer holds the longest result: two values of up to ten characters with the three
    // attributes make 44. A colour of -1, used where no colour is to be sent, prints as 0xffffffff
    // with a 32-bit int, so it cannot be mistaken for black.
    char text[80];
    std::snprintf(text, sizeof text, "fg %#x bg %#x%s%s%s", s.fg, s.bg, s.bold ? " bold" : "",
                  s.dim ? " dim" : "", s.reverse ? " reverse" : "");
    return text;
}

// style_of turns a console colour pair and an emphasis into what one kind of terminal can show.
// Monochrome uses the background and the emphasis and ignores the text colour; the colour modes do
// the reverse and ignore the emphasis, so a bold there comes from a bright colour in eight-colour
// mode alone.
TEST(Colours, EachModeShowsTheConsoleColoursByItsRules) {
    // The expected style lists text colour, background, bold, dim and reverse, in that order.
    struct colour_case {
        colour_mode mode;
        uint8_t fg, bg, mono;
        terminal_style expected;
        const char* label;
    };
    using m = colour_mode;
    constexpr uint8_t plain = MONO_PLAIN, bold = MONO_BOLD, dim = MONO_DIM;
    // Console and ANSI numbers swap red and blue. Light red is console 12, that is 8 + 4; its red
    // becomes 1, so sixteen colours give 9, and eight colours give 1 with bold for the missing 8.
    // Dark grey would become bold black there, which may vanish on a black background, so on black
    // it turns into 7; on blue it stays 0 with bold.
    const colour_case cases[] = {
        // Monochrome: the background reverses, the element's emphasis alone bolds or dims,
        // whatever its colour.
        {m::monochrome, YELLOW, BLUE, bold, {-1, -1, true, false, true}, "highlighted inbuilt"},
        {m::monochrome, YELLOW, BLACK, bold, {-1, -1, true, false, false}, "inbuilt team"},
        {m::monochrome, LIGHTRED, BLACK, dim, {-1, -1, false, true, false}, "empty slot"},
        {m::monochrome, WHITE, BLACK, plain, {-1, -1, false, false, false}, "custom team"},
        {m::monochrome, WHITE, CYAN, plain, {-1, -1, false, false, true}, "highlighted field"},
        {m::monochrome, YELLOW, BLACK, plain, {-1, -1, false, false, false}, "plain yellow"},
        {m::monochrome, LIGHTRED, BLACK, plain, {-1, -1, false, false, false}, "plain red"},
        {m::monochrome, WHITE, BROWN, bold, {-1, -1, true, false, true}, "bold white"},
        {m::monochrome, LIGHTGRAY, BLACK, dim, {-1, -1, false, true, false}, "dim grey"},
        // The colour modes show colours, and leave the emphasis aside.
        {m::eight, YELLOW, BLUE, bold, {3, 4, true, false, false}, "title bar"},
        {m::eight, LIGHTCYAN, BLUE, plain, {6, 4, true, false, false}, "status message"},
        {m::eight, LIGHTGRAY, BLACK, plain, {7, 0, false, false, false}, "cleared screen"},
        {m::eight, LIGHTGRAY, BLACK, bold, {7, 0, false, false, false}, "bold grey"},
        {m::eight, LIGHTRED, BLACK, dim, {1, 0, true, false, false}, "empty slot"},
        {m::eight, DARKGRAY, BLACK, plain, {7, 0, false, false, false}, "dark grey off black"},
        {m::eight, DARKGRAY, BLUE, plain, {0, 4, true, false, false}, "dark grey on blue"},
        {m::eight, BLACK, BLACK, plain, {0, 0, false, false, false}, "black on black stays"},
        {m::sixteen, YELLOW, BLUE, bold, {11, 4, false, false, false}, "title bar"},
        {m::sixteen, LIGHTRED, BROWN, dim, {9, 3, false, false, false}, "light red on brown"},
        {m::sixteen, WHITE, LIGHTBLUE, plain, {15, 12, false, false, false}, "bright background"},
        // 256 colours: brown is the palette's brown, as text or background; the rest are the
        // terminal's own sixteen.
        {m::palette256, YELLOW, BROWN, bold, {11, 130, false, false, false}, "window header"},
        {m::palette256, BROWN, BLACK, plain, {130, 0, false, false, false}, "brown text"},
        {m::palette256, YELLOW, BLUE, bold, {11, 4, false, false, false}, "title bar"},
        {m::palette256, LIGHTRED, CYAN, plain, {9, 6, false, false, false}, "cyan stays 6"},
        {m::palette256, WHITE, LIGHTBLUE, plain, {15, 12, false, false, false}, "bright"},
        {m::direct, YELLOW, BLUE, bold, {0xFFFF55, 0x0001AA, false, false, false}, "title bar"},
        {m::direct, WHITE, BROWN, plain, {0xFFFFFF, 0xAA5500, false, false, false}, "header"},
        {m::direct, LIGHTGRAY, BLACK, dim, {0xAAAAAA, 0x000000, false, false, false}, "cleared"},
        {m::direct,
         DARKGRAY,
         LIGHTCYAN,
         plain,
         {0x555555, 0x55FFFF, false, false, false},
         "bright"},
    };
    for (const colour_case& c : cases) {
        EXPECT_EQ(show(style_of(c.fg, c.bg, c.mono, c.mode)), show(c.expected)) << c.label;
    }
}

// The terminal types by the colours their descriptions give (infocmp's colors#).
TEST(Colours, TheModeFollowsTheDescriptionsColoursThenColortermAndNoColor) {
    // term only labels the row. choose_colour_mode gets the number of colours and the two
    // variables, so a terminal's name has no part in the choice.
    struct choice_case {
        const char* term;
        int colours;
        const char* colorterm;  // null: unset
        const char* no_color;
        colour_mode mode;
        bool rgb_sgr;
        int brown_bg;  // what the header's brown background is sent as
    };
    using m = colour_mode;
    // 2 to the power of 24, one colour for each 24-bit RGB value.
    constexpr int direct = 0x1000000;
    constexpr int none = -1;  // no colors# at all
    // The rows fix the order of precedence. A NO_COLOR that is not empty wins over everything.
    // Next, COLORTERM of exactly "truecolor" or "24bit", case included, gives direct colour, even
    // on a vt100. Otherwise the number decides: 88 falls back to sixteen, and none at all means
    // monochrome. rgb_sgr is expected just where COLORTERM brought direct colour that the
    // description does not offer itself.
    const choice_case cases[] = {
        {"xterm-256color", 256, nullptr, nullptr, m::palette256, false, 130},
        {"tmux-256color", 256, "", "", m::palette256, false, 130},
        {"screen-256color", 256, "yes", nullptr, m::palette256, false, 130},
        {"xterm-256color", 256, "truecolor", nullptr, m::direct, true, 0xAA5500},
        {"xterm-256color", 256, "24bit", nullptr, m::direct, true, 0xAA5500},
        {"xterm-256color", 256, "TrueColor", nullptr, m::palette256, false, 130},
        {"xterm-256color", 256, "truecolor", "1", m::monochrome, false, -1},
        {"xterm-256color", 256, nullptr, "1", m::monochrome, false, -1},
        {"xterm-256color", 256, nullptr, "", m::palette256, false, 130},
        {"xterm-direct", direct, nullptr, nullptr, m::direct, false, 0xAA5500},
        {"xterm-direct", direct, "truecolor", nullptr, m::direct, false, 0xAA5500},
        {"xterm-16color", 16, nullptr, nullptr, m::sixteen, false, 3},
        {"xterm-88color", 88, nullptr, nullptr, m::sixteen, false, 3},
        {"xterm-16color", 16, "24bit", nullptr, m::direct, true, 0xAA5500},
        {"xterm", 8, nullptr, nullptr, m::eight, false, 3},
        {"linux", 8, "truecolor", nullptr, m::direct, true, 0xAA5500},
        {"vt100", none, nullptr, nullptr, m::monochrome, false, -1},
        {"vt100", none, "truecolor", nullptr, m::direct, true, 0xAA5500},
        {"vt100", none, "truecolor", "yes", m::monochrome, false, -1},
    };
    for (const choice_case& c : cases) {
        SCOPED_TRACE(std::string(c.term) + " COLORTERM=" + (c.colorterm ? c.colorterm : "(unset)") +
                     " NO_COLOR=" + (c.no_color ? c.no_color : "(unset)"));
        colour_choice choice = choose_colour_mode(c.colours, c.colorterm, c.no_color);
        // Cast to int so that a failure prints the mode as a number; a scoped enum does not
        // convert by itself.
        EXPECT_EQ(int(choice.mode), int(c.mode));
        EXPECT_EQ(choice.rgb_sgr, c.rgb_sgr);
        // Carries the chosen mode on into style_of, so the row checks the colour that comes out in
        // the end as well as the name of the mode. -1 is monochrome, where no colour is sent.
        EXPECT_EQ(style_of(YELLOW, BROWN, MONO_BOLD, choice.mode).bg, c.brown_bg);
    }
}

// The second argument picks the background, 48, or the text, 38. The value is split into its bytes
// and written in decimal: 0xAA5500 becomes 170;85;0.
TEST(Colours, RgbValuesGoOutInTheSemicolonForm) {
    EXPECT_EQ(rgb_sgr(0xAA5500, true), "\033[48;2;170;85;0m");
    EXPECT_EQ(rgb_sgr(0xFFFF55, false), "\033[38;2;255;255;85m");
    EXPECT_EQ(rgb_sgr(0x000000, false), "\033[38;2;0;0;0m");
    EXPECT_EQ(rgb_sgr(0x0001AA, true), "\033[48;2;0;1;170m");
}

TEST(Colours, SixteenIndexesAndRgbValuesAgreeWithTheConsoleNumbering) {
    // Red is console 4 and ANSI 1, blue console 1 and ANSI 4: every colour keeps its hue.
    for (uint8_t c = 0; c < 16; ++c) {
        // The expected index is worked out from the RGB value, without the table under test. A
        // component of 0xAA or more counts as lit, and red, green and blue weigh 1, 2 and 4. Light
        // blue, 0x5555FF, has only blue lit, which gives 4; being bright, it must come out as 12.
        int rgb = CONSOLE_RGB[c];
        int index = style_of(c, BLACK, MONO_PLAIN, colour_mode::sixteen).fg;
        bool red = (rgb >> 16) >= 0xAA, green = ((rgb >> 8) & 0xFF) >= 0xAA,
             blue = (rgb & 0xFF) >= 0xAA;
        int ansi = (red ? 1 : 0) | (green ? 2 : 0) | (blue ? 4 : 0);
        // Brown's green is 0x55, below the limit, so the sum would give 1, plain red; its place in
        // the ANSI order is 3.
        if (c == BROWN) ansi = 3;  // brown is dark yellow
        if (c == DARKGRAY) ansi = 0;
        // The low three bits hold the hue and the 8 the brightness, so the two are checked apart
        // and a failure tells which one went wrong.
        EXPECT_EQ(index & 7, ansi) << "colour " << int(c);
        EXPECT_EQ(index >= 8, c >= 8) << "colour " << int(c);
    }
}

// The standard blue, 0x0000AA, is 170 and could be taken for palette entry 170. One step of green
// makes it 0x0001AA, or 426, which looks the same and lies outside the palette.
TEST(Colours, DirectColourValuesAreTheStandardOnesAndNoneLooksLikeAPaletteIndex) {
    for (uint8_t c = 0; c < 16; ++c) {
        SCOPED_TRACE("colour " + std::to_string(c));
        // The colour is tried once as text and once as background, since the two may go through
        // different paths in style_of.
        const int sent[] = {style_of(c, BLACK, MONO_PLAIN, colour_mode::direct).fg,
                            style_of(LIGHTGRAY, c, MONO_PLAIN, colour_mode::direct).bg};
        for (int value : sent) {
            // Below 256 a direct-colour description may read an index; black is index 0 too.
            if (c == BLACK) {
                EXPECT_EQ(value, 0);
                continue;
            }
            // 256 is the first value that cannot be an index into a 256-colour palette.
            EXPECT_GE(value, 256);
            for (int shift : {16, 8, 0}) {
                // Compares one component at a time, so the tolerance of 1 allows the nudged green
                // of blue but no visible shift. Comparing whole numbers would not do: one step of
                // green alone changes the value by 256.
                int component = (value >> shift) & 0xFF;
                int standard = (CONSOLE_RGB[c] >> shift) & 0xFF;
                EXPECT_LE(std::abs(component - standard), 1) << std::hex << value;
            }
        }
    }
}

// Characters

bool latin1_has(char32_t ch) {
    // Stands in for a terminal whose character set is Latin-1, which matches the first 256 Unicode
    // code points. Together with ascii_has it lets glyph_of be tested without setting a locale.
    return ch < 0x100;
}
bool ascii_has(char32_t ch) {
    return ch < 0x80;
}

std::string show(const glyph& g) {
    switch (g.kind) {
        case glyph_kind::character: return "character U+" + std::to_string(g.ch);
        case glyph_kind::line_drawing: return "line " + std::to_string(int(g.line));
        case glyph_kind::missing: return "missing";
    }
    // Reached only by a kind outside the three above. Leaving out a default in the switch lets the
    // compiler warn when a new kind is added.
    return "?";
}

// glyph_of asks in a fixed order. On a Unicode terminal the code page's character is used whatever
// has says. Elsewhere a box or block byte becomes a line-drawing glyph, and any other byte its
// character if has accepts it, or else missing. So 0xC9 is U+2554 on Unicode and the upper left
// corner on Latin-1, while 0xE0, α, is missing there.
TEST(Characters, EachByteShowsAsItsCharacterALineOrAQuestionMark) {
    struct glyph_case {
        uint8_t byte;
        bool unicode;
        bool (*has)(char32_t);
        glyph expected;
    };
    auto character = [](char32_t ch) { return glyph{glyph_kind::character, ch, line_glyph::none}; };
    auto line = [](line_glyph l) { return glyph{glyph_kind::line_drawing, 0, l}; };
    const glyph missing{glyph_kind::missing, U'?', line_glyph::none};
    const glyph_case cases[] = {
        {0x00, false, ascii_has, character(U' ')},
        {0x00, true, ascii_has, character(U' ')},
        {'A', false, ascii_has, character(U'A')},
        {0xC9, true, ascii_has, character(U'\u2554')},
        {0x82, true, ascii_has, character(U'\u00e9')},
        {0x01, true, ascii_has, character(U'\u263a')},
        {0xC9, false, latin1_has, line(line_glyph::upper_left)},
        {0xDB, false, latin1_has, line(line_glyph::block)},
        {0xB1, false, ascii_has, line(line_glyph::checkerboard)},
        {0x82, false, latin1_has, character(U'\u00e9')},
        {0x9C, false, latin1_has, character(U'\u00a3')},
        {0xAB, false, latin1_has, character(U'\u00bd')},
        {0x14, false, latin1_has, character(U'\u00b6')},  // a control byte's picture, ¶
        {0x82, false, ascii_has, missing},
        {0x01, false, latin1_has, missing},
        {0xE0, false, latin1_has, missing},  // α
        {0x7F, false, latin1_has, missing},  // ⌂
    };
    for (const glyph_case& c : cases) {
        EXPECT_EQ(show(glyph_of(c.byte, c.unicode, c.has)), show(c.expected))
            << "byte " << int(c.byte) << (c.unicode ? " on Unicode" : "");
    }
}

TEST(Characters, EveryBoxAndBlockByteHasALineAndNoOtherByteDoes) {
    // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
    for (int byte = 0; byte < 256; ++byte) {
        bool box = byte >= 0xB0 && byte <= 0xDF;
        EXPECT_EQ(line_drawing(static_cast<uint8_t>(byte)) != line_glyph::none, box)
            << "byte " << byte;
    }
    struct line_case {
        uint8_t byte;
        line_glyph expected;
    };
    // Terminals' line drawing has one style, so single and double lines fall together: 0xB3 and
    // 0xBA are both vertical. The half block 0xDF likewise becomes a full block.
    for (const line_case& c : {
             line_case{0xB3, line_glyph::vertical},
             line_case{0xBA, line_glyph::vertical},
             line_case{0xCD, line_glyph::horizontal},
             line_case{0xDA, line_glyph::upper_left},
             line_case{0xBB, line_glyph::upper_right},
             line_case{0xC8, line_glyph::lower_left},
             line_case{0xD9, line_glyph::lower_right},
             line_case{0xB9, line_glyph::right_tee},
             line_case{0xC3, line_glyph::left_tee},
             line_case{0xCA, line_glyph::bottom_tee},
             line_case{0xD1, line_glyph::top_tee},
             line_case{0xCE, line_glyph::cross},
             line_case{0xDF, line_glyph::block},
             line_case{0xB2, line_glyph::checkerboard},
         }) {
        EXPECT_EQ(int(line_drawing(c.byte)), int(c.expected)) << "byte " << int(c.byte);
    }
}

TEST(Characters, TerminalTextUsesTheLocalesCharacterSet) {
    struct text_case {
        const char* locale;
        std::string bytes;
        std::string expected;
    };
    // The string with a NUL is built with an explicit length; from a plain literal it would end at
    // its first byte. The NUL shows as a space. An ESC comes out as an arrow or a question mark,
    // so text passed through here cannot start a terminal sequence.
    for (const text_case& c : {
             text_case{"C.UTF-8", "Andr\x82 \x9C", "Andr\u00e9 \u00a3"},
             text_case{"C.UTF-8", "\x1b[2J\x07", "\u2190[2J\u2022"},
             text_case{"C.UTF-8", std::string("\0\xC9", 2), " \u2554"},
             text_case{"C", "Andr\x82 \x9C", "Andr? ?"},
             text_case{"C", "\x1b[2J", "?[2J"},
         }) {
        in_locale here(c.locale);
        ASSERT_TRUE(here.ok()) << c.locale;
        EXPECT_EQ(terminal_text(c.bytes.data(), c.bytes.size()), c.expected) << c.locale;
    }
}

// Unlike terminal_text, this takes text in the locale's own encoding, and what it cannot print
// stays readable byte by byte: a backslash and three octal digits, so ESC, 27, is \033. The same é
// is kept in C.UTF-8 and becomes \303\251 in "C".
TEST(Characters, EscapedTextShowsEveryByteThatIsNoPrintableCharacterInOctal) {
    struct escape_case {
        const char* locale;
        std::string text;
        std::string expected;
    };
    // A literal is split after \x9B because a hex escape takes in as many hex digits as follow;
    // "\x9B31m" would be read as one oversized character. Keep such splits when adding rows.
    for (const escape_case& c : {
             escape_case{"C.UTF-8", "/home/me/games", "/home/me/games"},
             escape_case{"C.UTF-8", "x\x1b]2;owned\x07y", "x\\033]2;owned\\007y"},
             escape_case{"C.UTF-8", "tab\there\n", "tab\\011here\\012"},
             escape_case{"C.UTF-8", "del\x7f", "del\\177"},
             escape_case{"C.UTF-8", "caf\u00e9", "caf\u00e9"},
             escape_case{"C.UTF-8",
                         "\xC2\x9B"
                         "31m",
                         "\\302\\23331m"},  // a C1 control in UTF-8
             escape_case{"C.UTF-8", "bad\xFF\xC3", "bad\\377\\303"},
             escape_case{"C.UTF-8", std::string("nul\0x", 5), "nul\\000x"},
             escape_case{"C", "caf\u00e9", "caf\\303\\251"},
         }) {
        in_locale here(c.locale);
        ASSERT_TRUE(here.ok()) << c.locale;
        EXPECT_EQ(escaped_text(c.text), c.expected) << c.locale;
    }
}

// Every code page 437 glyph, and any text of the game's bytes, comes out in UTF-8 by name as the
// C library writes it in C.UTF-8.
TEST(Characters, Utf8ByNameEncodesEveryGlyphAsTheCLibraryDoesInCUtf8) {
    // The string includes the NUL, so it is passed on as data and size, not as a C string.
    std::string all_bytes;
    for (int byte = 0; byte < 256; ++byte) all_bytes += static_cast<char>(byte);
    std::vector<std::string> c_library;
    std::string c_library_text;
    {
        // The C library's answers are collected first and kept in plain strings. The locale ends
        // with the block, so the second pass cannot lean on it.
        in_locale here("C.UTF-8");
        ASSERT_TRUE(here.ok());
        for (int byte = 0; byte < 256; ++byte) {
            glyph shown = glyph_of(static_cast<uint8_t>(byte), true, locale_has);
            std::string text;
            EXPECT_TRUE(locale_encode(shown.ch, text)) << "byte " << byte;
            c_library.push_back(text);
        }
        c_library_text = terminal_text(all_bytes.data(), all_bytes.size());
    }
    in_locale plain("C");
    named_utf8 utf8;
    for (int byte = 0; byte < 256; ++byte) {
        glyph shown = glyph_of(static_cast<uint8_t>(byte), true, locale_has);
        std::string text;
        EXPECT_TRUE(locale_encode(shown.ch, text)) << "byte " << byte;
        // The terminal code asks locale_has before it encodes, so the two must agree about which
        // characters exist.
        EXPECT_TRUE(locale_has(shown.ch)) << "byte " << byte;
        EXPECT_EQ(text, c_library[static_cast<size_t>(byte)]) << "byte " << byte;
    }
    EXPECT_EQ(terminal_text(all_bytes.data(), all_bytes.size()), c_library_text);
    // Beyond code page 437: no surrogate, and nothing past U+10FFFF (which the C library
    // would write in the old five- and six-byte forms).
    std::string text;
    // The highest code point, encoded as four bytes. 0xD800 below is the first surrogate and
    // 0x110000 the first value past the range, so the three checks sit right on the limits.
    EXPECT_TRUE(locale_encode(U'\U0010FFFF', text));
    EXPECT_EQ(text, "\xF4\x8F\xBF\xBF");
    EXPECT_FALSE(locale_has(0xD800));
    EXPECT_FALSE(locale_has(0x110000));
}

TEST(Characters, EscapedTextInUtf8ByNameKeepsPrintableCharactersAndEscapesTheRest) {
    struct escape_case {
        std::string text;
        std::string expected;
        const char* c_library;  // what the C library's iswprint gives, where it differs on purpose
    };
    // A broken sequence is handled differently here than by decode_input_byte: only its own bytes
    // are escaped and reading resumes at the byte that broke it. E2 82 A thus gives \342\202 and
    // keeps the A, where the input decoder drops it. The bidi controls are escaped because they
    // reorder the text around them on the screen. Literals are split before A and B, which a hex
    // escape would take in as digits.
    const escape_case cases[] = {
        {"/home/me/games", "/home/me/games", nullptr},
        {"Zo\u00eb \u00c5ngstr\u00f6m caf\u00e9 \u00a0\u00ad",
         "Zo\u00eb \u00c5ngstr\u00f6m caf\u00e9 \u00a0\u00ad", nullptr},
        {"\u4e2d\u6587\u3000\U0002a700", "\u4e2d\u6587\u3000\U0002a700", nullptr},  // CJK
        {"\U0001f600e\u0301\u200d\ufeff\ue000", "\U0001f600e\u0301\u200d\ufeff\ue000", nullptr},
        {"x\x1b]2;owned\x07y", "x\\033]2;owned\\007y", nullptr},
        {"tab\there\n", "tab\\011here\\012", nullptr},
        {std::string("nul\0del\x7f", 8), "nul\\000del\\177", nullptr},
        // C1 controls, CSI and NEL among them.
        {"\xC2\x9B"
         "31m\xC2\x85",
         "\\302\\23331m\\302\\205", nullptr},
        // Broken sequences: a lone or cut-off lead, a stray continuation byte, overlong forms,
        // a surrogate, a value past U+10FFFF; each byte of them escaped, what follows kept.
        {"bad\xFF\xC3", "bad\\377\\303", nullptr},
        {"\xE2\x82"
         "A\xBF"
         "B",
         "\\342\\202A\\277B", nullptr},
        {"\xC0\xAF\xE0\x80\xAF", "\\300\\257\\340\\200\\257", nullptr},
        {"\xED\xA0\x80\xF4\x90\x80\x80", "\\355\\240\\200\\364\\220\\200\\200", nullptr},
        // The line and paragraph separators, and noncharacters.
        {"a\u2028b\u2029", "a\\342\\200\\250b\\342\\200\\251", nullptr},
        {"\ufdd0\uffff\U0001fffe", "\\357\\267\\220\\357\\277\\277\\360\\237\\277\\276", nullptr},
        // The bidi controls, which the C library prints.
        {"ab\u202ecd", "ab\\342\\200\\256cd", "ab\u202ecd"},
        {"\u200e\u200f", "\\342\\200\\216\\342\\200\\217", "\u200e\u200f"},
        {"\u202a\u202b\u202c\u202d", "\\342\\200\\252\\342\\200\\253\\342\\200\\254\\342\\200\\255",
         "\u202a\u202b\u202c\u202d"},
        {"\u2066\u2067\u2068\u2069", "\\342\\201\\246\\342\\201\\247\\342\\201\\250\\342\\201\\251",
         "\u2066\u2067\u2068\u2069"},
        {"\u061c", "\\330\\234", "\u061c"},
        // Unassigned code points, which print here and not in the C library.
        {"\u0378\U00040000", "\u0378\U00040000", "\\315\\270\\361\\200\\200\\200"},
    };
    for (const escape_case& c : cases) {
        expect_as_c_library_and_by_name([](const std::string& text) { return escaped_text(text); },
                                        c.text, c.expected, c.c_library);
    }
}

// Of LC_ALL, LC_CTYPE and LANG, the first that is set and not empty is the only one examined, even
// if a later one names UTF-8.
TEST(Characters, TheEnvironmentNamesUtf8AsTheCLibraryFindsItsLocale) {
    struct name_case {
        const char* lc_all;
        const char* lc_ctype;
        const char* lang;
        bool utf8;
    };
    const char* unset = nullptr;
    // The codeset is what stands between the dot and an '@', compared without regard to case or
    // punctuation, so "utf8" and "uTf_8" both match. In "en_GB.UTF-8@euro" it is UTF-8;
    // "en_US@UTF-8" has no dot, so its UTF-8 is a modifier and does not count.
    const name_case cases[] = {
        {unset, unset, unset, false},
        {"", "", "", false},
        {unset, unset, "C.UTF-8", true},
        {unset, unset, "C.utf8", true},
        {unset, unset, "en_GB.UTF8", true},
        {unset, unset, "en_US.utf-8", true},
        {unset, unset, "en_GB.UTF-8@euro", true},
        {unset, unset, "de_DE.uTf_8", true},
        {unset, unset, "C", false},
        {unset, unset, "POSIX", false},
        {unset, unset, "en_US.ISO-8859-1", false},
        {unset, unset, "en_US", false},
        {unset, unset, "UTF-8", false},  // no codeset: a language called UTF-8
        {unset, unset, "en_US.UTF-16", false},
        {unset, unset, "en_US.UTF-8x", false},
        {unset, unset, "en_US.UTF", false},
        {unset, unset, "en_US@UTF-8", false},
        // The first that is set and not empty decides.
        {"C", unset, "C.UTF-8", false},
        {"C.UTF-8", "C", "C", true},
        {"", "C.UTF-8", "C", true},
        {"", "POSIX", "C.UTF-8", false},
        {unset, "", "C.UTF-8", true},
        {"", "", "en_US.ISO-8859-1", false},
        {"en_US.ISO-8859-1", "C.UTF-8", "C.UTF-8", false},
    };
    for (const name_case& c : cases) {
        SCOPED_TRACE(std::string("LC_ALL=") + (c.lc_all ? c.lc_all : "(unset)") +
                     " LC_CTYPE=" + (c.lc_ctype ? c.lc_ctype : "(unset)") +
                     " LANG=" + (c.lang ? c.lang : "(unset)"));
        EXPECT_EQ(utf8_by_name(c.lc_all, c.lc_ctype, c.lang), c.utf8);
    }
    // And where the C library has the locale named, it agrees.
    for (const char* name : {"C.UTF-8", "C.utf8", "C.UTF8", "C.utf-8", "C", "POSIX"}) {
        in_locale here(name);
        // Which locales are installed differs between systems; a name that this one lacks is
        // passed over instead of failing.
        if (!here.ok()) continue;
        // nl_langinfo reports the codeset of the locale just set, so the C library's own reading
        // of the name is compared with that of utf8_by_name, which gets the name as LANG.
        EXPECT_EQ(std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0,
                  utf8_by_name(nullptr, nullptr, name))
            << name;
    }
}

// An environment variable set (or unset, for null) for one test, and put back after it.
class in_environment {
   public:
    // The old value is copied before setenv runs, since that call may make the pointer from getenv
    // invalid. had_ keeps a variable that was unset apart from one that was empty, so the right
    // state can be put back.
    in_environment(const char* name, const char* value) : name_(name) {
        const char* old = std::getenv(name);
        had_ = old != nullptr;
        if (had_) old_ = old;
        if (value) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    ~in_environment() {
        if (had_) {
            setenv(name_.c_str(), old_.c_str(), 1);
        } else {
            unsetenv(name_.c_str());
        }
    }
    in_environment(const in_environment&) = delete;
    in_environment& operator=(const in_environment&) = delete;

   private:
    std::string name_;
    std::string old_;
    bool had_ = false;
};

// A UTF-8 name leaves the C library's locale as it is ("C" at start); any other sets it, as does
// every name where the platform does not let the name decide.
TEST(Characters, ChoosingTheCharacterSetSetsTheLocaleOnlyWhereTheNameIsNotUtf8) {
    struct choice_case {
        const char* lc_all;
        const char* lang;
        bool from_name;
        bool utf8_by_name;
        const char* before;  // LC_CTYPE before the choice
        const char* after;   // and after it
    };
    // The row with the made-up xx_YY locale shows why the name matters: setlocale would fail for
    // it, yet UTF-8 is still chosen. In the next row from_name is false, so the same kind of name
    // goes to the C library and LC_CTYPE changes. POSIX is reported back as "C", its other name.
    const choice_case cases[] = {
        {"C.UTF-8", "C", true, true, "C", "C"},
        {"", "C.UTF-8", true, true, "C", "C"},
        {"xx_YY.UTF-8", nullptr, true, true, "C", "C"},  // not installed: UTF-8 all the same
        {"C.UTF-8", nullptr, false, false, "C", "C.UTF-8"},
        {"POSIX", "C.UTF-8", true, false, "C.UTF-8", "C"},
        {nullptr, nullptr, true, false, "C.UTF-8", "C"},
        {"", "", true, false, "C.UTF-8", "C"},
    };
    for (const choice_case& c : cases) {
        SCOPED_TRACE(std::string("LC_ALL=") + (c.lc_all ? c.lc_all : "(unset)") + " LANG=" +
                     (c.lang ? c.lang : "(unset)") + (c.from_name ? "" : ", not by name"));
        in_environment all("LC_ALL", c.lc_all);
        // LC_CTYPE ranks above LANG, so a value left from the developer's own environment would
        // decide the rows meant for LANG.
        in_environment ctype("LC_CTYPE", nullptr);
        in_environment lang("LANG", c.lang);
        // Sets the starting locale, and on the way out of the loop body undoes whatever
        // charset_choose has set. It is destroyed first, before the three variables go back.
        in_locale before(c.before);
        ASSERT_TRUE(before.ok());
        charset_choose(c.from_name);
        EXPECT_EQ(charset_utf8_by_name(), c.utf8_by_name);
        // The choice is kept for the whole process. Turned off here, it does not reach the next
        // row or the tests after this one.
        charset_use_utf8_by_name(false);
        EXPECT_STREQ(std::setlocale(LC_CTYPE, nullptr), c.after);
    }
}

// Rows

TEST(Rows, TwentyFourRowsLeaveOutRow24AndMoveTheStatusLineUp) {
    // screen_row counts from 1 and the result from 0; -1 means that the row is not shown. With 24
    // rows the screen is one row too tall: row 23 goes to 22, row 24 is left out, and row 25 takes
    // 23, the terminal's last. A terminal of 40 rows is treated like one of 25, and its further
    // rows stay unused.
    struct row_case {
        int screen_row, terminal_rows, expected;
    };
    for (const row_case& c : {
             row_case{1, 25, 0},
             row_case{24, 25, 23},
             row_case{25, 25, 24},
             row_case{25, 40, 24},
             row_case{1, 24, 0},
             row_case{23, 24, 22},
             row_case{24, 24, -1},
             row_case{25, 24, 23},
         }) {
        EXPECT_EQ(terminal_row(c.screen_row, c.terminal_rows), c.expected)
            << "row " << c.screen_row << " on " << c.terminal_rows << " rows";
    }
}

}  // namespace
