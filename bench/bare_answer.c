/* The least a program can do for a key in a terminal, the benchmark's floor: it reads a key
 * in raw mode and answers with one write of about 110 bytes, moving a highlighted row as a
 * list does. Escape alone or Ctrl-C ends it. Plain C, so that no runtime starts up before it. */
#include <termios.h>
#include <unistd.h>

int main(void) {
    struct termios old;
    struct termios raw;
    if (tcgetattr(0, &old) != 0) return 1;
    raw = old;
    cfmakeraw(&raw);
    tcsetattr(0, TCSANOW, &raw);
    static const char first[] = "\033[H\033[2JFloor: a key in raw mode, one write of 110 bytes";
    if (write(1, first, sizeof first - 1) < 0) return 1;
    int row = 0;
    char key[64];
    for (;;) {
        ssize_t n = read(0, key, sizeof key);
        if (n <= 0 || (n == 1 && (key[0] == 27 || key[0] == 3))) break;
        /* The old row plain, the next one highlighted: two cursor moves, two SGRs, 2 x 40
         * characters of text. */
        char out[160];
        int len = 0;
        for (int pass = 0; pass < 2; ++pass) {
            int r = (pass == 0 ? row : row + 1) % 20 + 3;
            const char* sgr = pass == 0 ? "\033[m" : "\033[7m";
            out[len++] = 27;
            out[len++] = '[';
            out[len++] = (char)('0' + r / 10);
            out[len++] = (char)('0' + r % 10);
            out[len++] = ';';
            out[len++] = '5';
            out[len++] = 'H';
            for (const char* s = sgr; *s; ++s) out[len++] = *s;
            for (int i = 0; i < 40; ++i) out[len++] = (char)('a' + (r + i) % 26);
        }
        static const char reset[] = "\033[m\033[24;1H";
        for (const char* s = reset; *s; ++s) out[len++] = *s;
        row = (row + 1) % 20;
        if (write(1, out, (size_t)len) < 0) break;
    }
    tcsetattr(0, TCSANOW, &old);
    return 0;
}
