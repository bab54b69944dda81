// fuzz/key_decoder.cpp - the terminal key decoder on any byte stream with any arrival times.
//
// Input: chunks of [control byte][length byte][bytes]. The control byte's low 7 bits are the
// milliseconds since the previous chunk; with bit 7 set every ready key is taken after the chunk,
// otherwise at most one. The decoder must never yield more keys than it was given bytes, hold at
// most kMaxQueuedKeys keys, tell a deadline exactly while it holds bytes back and resolve them once
// that deadline passed; afterwards it must decode plain bytes, a lone ESC and a UTF-8 character
// as a fresh decoder does. The same bytes fed one at a time must give the same keys.
#include "host/keyboard/key_decoder.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace {

constexpr std::uint8_t kEscape = 0x1B;  // ESC, ECMA-48 8.3.48

using destain::host::KeyDecoder;
using destain::platform::PcKey;

[[noreturn]] void fail(const char* what, unsigned long long value = 0) {
  std::fprintf(stderr, "key decoder: %s (%llu)\n", what, value);
  std::abort();
}

// The decoder with the bookkeeping of what it was given and what it yielded.
struct Run {
  KeyDecoder decoder;
  std::uint64_t now = 1000;
  std::size_t bytes = 0;
  std::size_t keys = 0;

  void feed(const std::uint8_t* data, std::size_t count) {
    decoder.feed(data, count, now);
    bytes += count;
    checkDeadline();
  }
  std::optional<PcKey> next() {
    const std::optional<std::uint64_t> deadline = decoder.deadline();
    std::optional<PcKey> key = decoder.next(now);
    if (key) {
      ++keys;
      if (keys > bytes) fail("more keys than bytes", keys);
    } else if (deadline && now >= *deadline && decoder.pending()) {
      fail("bytes held back past their deadline", now - *deadline);
    }
    checkDeadline();
    return key;
  }
  // Takes every ready key; returns how many there were.
  std::size_t drain() {
    std::size_t taken = 0;
    while (next()) {
      if (++taken > destain::host::kMaxQueuedKeys + 2) fail("the key queue grows unbounded");
    }
    return taken;
  }
  void checkDeadline() const {
    const std::optional<std::uint64_t> deadline = decoder.deadline();
    if (decoder.pending() != deadline.has_value()) fail("deadline and pending disagree");
    if (deadline && *deadline > now + destain::host::kEscapeWaitMs) {
      fail("a deadline beyond the wait", *deadline - now);
    }
  }
};

void expectKey(Run& run, PcKey expected, const char* what) {
  const std::optional<PcKey> key = run.next();
  if (!key) fail(what, 0);
  if (!(*key == expected)) fail(what, key->scan * 256u + key->character);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The same bytes at the same times, once in the input's chunks and once a byte at a time: how
  // bytes that arrive together are split must not change a single key.
  Run run;
  Run bytewise;
  auto same = [](const std::optional<PcKey>& a, const std::optional<PcKey>& b) {
    if (a.has_value() != b.has_value() || (a && !(*a == *b))) {
      fail("bytes fed one at a time give other keys");
    }
    return a.has_value();
  };
  std::size_t at = 0;
  while (at + 2 <= size) {
    const std::uint8_t control = data[at];
    std::size_t length = data[at + 1];
    at += 2;
    if (length > size - at) length = size - at;
    run.now += control & 0x7F;
    bytewise.now = run.now;
    run.feed(data + at, length);
    for (std::size_t i = 0; i < length; ++i) bytewise.feed(data + at + i, 1);
    at += length;
    if (control & 0x80) {
      std::size_t taken = 0;
      while (same(run.next(), bytewise.next())) {
        if (++taken > destain::host::kMaxQueuedKeys + 2) fail("the key queue grows unbounded");
      }
    } else {
      same(run.next(), bytewise.next());
    }
  }

  // Past every wait, whatever was held back is resolved and nothing is pending.
  run.now += destain::host::kEscapeWaitMs;
  run.drain();
  if (run.decoder.pending()) fail("still pending after the wait");

  // Every plain byte below 80h but ESC gives its own key, as from a fresh decoder.
  std::uint8_t plain[127];
  std::size_t count = 0;
  for (int byte = 0; byte < 0x80; ++byte) {
    if (byte != kEscape) plain[count++] = static_cast<std::uint8_t>(byte);
  }
  run.now += 1;
  run.feed(plain, count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::optional<PcKey> key = run.next();
    if (!key) fail("a plain byte gave no key", plain[i]);
    const std::uint8_t character = plain[i] == 0x7F ? 0x08 : plain[i];
    if (key->character != character) fail("a plain byte gave another key", plain[i]);
  }
  if (run.next()) fail("plain bytes gave extra keys");

  // A lone ESC waits, then is Esc.
  run.now += 1;
  run.feed(&kEscape, 1);
  if (run.next()) fail("a lone ESC gave a key before the wait");
  run.now += destain::host::kEscapeWaitMs - 1;
  if (run.next()) fail("a lone ESC gave a key before the wait");
  run.now += 1;
  expectKey(run, PcKey{0x01, 0x1B}, "a lone ESC is not Esc after the wait");
  if (run.decoder.pending()) fail("a lone ESC stays pending");

  // A UTF-8 character is its byte of the PC character set.
  const std::uint8_t eAcute[] = {0xC3, 0xA9};
  run.now += 1;
  run.feed(eAcute, 2);
  expectKey(run, PcKey{0x00, 0x82}, "a UTF-8 character gave another key");
  if (run.next()) fail("a UTF-8 character gave extra keys");
  return 0;
}
