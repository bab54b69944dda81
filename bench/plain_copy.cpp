// bench/plain_copy.cpp - the limit a copy can reach: 64 KiB reads, memchr for ESC and "m", 64 KiB
// writes. Standard input to standard output, every ESC up to and including the next "m" dropped.
#include <unistd.h>

#include <cstring>

int main() {
  static char in[1 << 16];
  static char out[1 << 16];
  std::size_t used = 0;
  bool inSequence = false;
  for (;;) {
    const ssize_t got = read(0, in, sizeof in);
    if (got <= 0) break;
    const char* at = in;
    const char* end = in + got;
    while (at < end) {
      if (inSequence) {
        const char* m = static_cast<const char*>(std::memchr(at, 'm', end - at));
        if (m == nullptr) break;
        inSequence = false;
        at = m + 1;
        continue;
      }
      const char* esc = static_cast<const char*>(std::memchr(at, 27, end - at));
      const char* stop = esc == nullptr ? end : esc;
      const std::size_t run = stop - at;
      if (used + run > sizeof out) {
        if (write(1, out, used) != static_cast<ssize_t>(used)) return 1;
        used = 0;
      }
      std::memcpy(out + used, at, run);
      used += run;
      at = stop;
      if (esc != nullptr) {
        inSequence = true;
        ++at;
      }
    }
  }
  if (used > 0 && write(1, out, used) != static_cast<ssize_t>(used)) return 1;
  return 0;
}
