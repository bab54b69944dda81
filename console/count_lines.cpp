// console/count_lines.cpp - the running count's lines: below a thousand stepped one by one, above
// it taken from the prepared block of their thousand.
#include "console/count_lines.h"

#include <algorithm>

namespace destain::console {

CountLines::~CountLines() {
  if (blockLines_) out_.flush();
}

void CountLines::putLines(std::int32_t first, std::int32_t count, CountText& text) {
  static_assert(kLinesPerBlock % 8 == 0 && kBlocks % 10 == 0);
  // A line's text is copied 16 bytes at a time: the last line of a block has room after it.
  static_assert((kLinesPerBlock - 1) * 14 + 16 <= sizeof BlockLines::bytes);
  std::int32_t value = first;
  const std::int32_t last = first + (count - 1);
  // Below a thousand the lines differ in length, and a short copy is not worth a block: each line
  // is stepped from the one before.
  const std::int32_t stepped = stepsEveryLine_ ? last : std::min(last, kLinesPerBlock - 1);
  if (value <= stepped) {
    // The first line may follow a gap; the others are one more each.
    text.become(value);
    out_.putSmall(text.bytes(), static_cast<std::size_t>(text.length()) + 2);
    while (text.value() < stepped) {
      // A thousand lines at a time, 16 bytes stored for each.
      const std::int32_t to =
          stepped - text.value() > kLinesPerBlock ? text.value() + kLinesPerBlock : stepped;
      out_.commit(
          text.stepLines(to, out_.room(static_cast<std::size_t>(to - text.value()) * kLineRoom)));
    }
    if (stepped == last) return;
    value = stepped + 1;
  }
  // Every line of a thousand has the same length, so the lines of consecutive counts are
  // consecutive lines of its block: a run within one thousand is one piece of it.
  std::int32_t left = last - value + 1;  // counted down, as the value may reach the largest
  while (left > 0) {
    Block& block = prepare(value / kLinesPerBlock);
    const std::int32_t line = value % kLinesPerBlock;
    const std::int32_t lines = std::min(left, kLinesPerBlock - line);
    putBlockLines(block, line, lines);
    left -= lines;
    if (left > 0) value += lines;
  }
}

void CountLines::remember(std::int32_t value, CountText& text) const {
  // A line stepped to is the text already; any other lies in its thousand's block.
  if (text.value() == value) return;
  // The text of its line in the block, 16 bytes of it: the block has room after its last line.
  const Block& block = blocks_[value / kLinesPerBlock % kBlocks];
  text.takeLine(block.lines + static_cast<std::size_t>(value % kLinesPerBlock) * block.lineLength,
                block.lineLength, value);
}

void CountLines::putRuns(const CountRun* runs, std::size_t count, CountText& text) {
  if (count == 0) return;
  static_assert((kLinesPerBlock - 2) * kLineRoom + kCopiedRunRoom <= sizeof BlockLines::bytes);
  // Most runs lie within the thousand of the run before: their lines are taken from its block
  // here, the rest through putLines. The short ones are copied into room taken from standard
  // output a piece at a time, through a pointer of this loop's own: through the buffer's members,
  // every store of a line made the compiler load them again.
  // Runs of two lines are copied only where the runs lie close together, a few counts apart on
  // average: copied in a listing, where a run and the gap after it average 24 counts, they made
  // the whole run 4 % slower.
  const std::int64_t span = std::int64_t{runs[count - 1].last} - runs[0].first() + 1;
  const std::int32_t copiedRun =
      span <= kDenseSpan * static_cast<std::int64_t>(count) ? kCopiedRun : 1;
  Block* block = nullptr;
  std::int32_t blockFirst = 0;  // the count of the block's first line
  std::uint8_t* to = nullptr;   // the room being filled, up to roomEnd
  std::uint8_t* roomEnd = nullptr;
  for (std::size_t i = 0; i < count; ++i) {
    const std::int32_t first = runs[i].from;
    const std::int32_t last = runs[i].last;
    if (first < 0) [[unlikely]] {
      if (to != nullptr) out_.commit(to);
      to = roomEnd = nullptr;
      putEveryOther(-first, last, text);
      block = nullptr;
      continue;
    }
    if (block != nullptr && first >= blockFirst && last - blockFirst < kLinesPerBlock) {
      const std::int32_t lines = last - first + 1;
      const std::uint8_t* const from =
          block->lines + static_cast<std::size_t>(first - blockFirst) * block->lineLength;
      const std::size_t size = static_cast<std::size_t>(lines) * block->lineLength;
      if (lines <= copiedRun) {
        if (static_cast<std::size_t>(roomEnd - to) < kCopiedRunRoom) {
          if (to != nullptr) out_.commit(to);
          to = out_.room(kRoomTaken);
          roomEnd = to + kRoomTaken;
        }
        std::memcpy(to, from, kCopiedRunRoom);
        to += size;
        continue;
      }
      if (to != nullptr) out_.commit(to);
      to = roomEnd = nullptr;
      putBlockLines(*block, first - blockFirst, lines);
      continue;
    }
    if (to != nullptr) out_.commit(to);
    to = roomEnd = nullptr;
    putLines(first, last - first + 1, text);
    if (last >= kLinesPerBlock && !stepsEveryLine_) {
      const std::int32_t thousand = last / kLinesPerBlock;
      block = &blocks_[thousand % kBlocks];
      blockFirst = thousand * kLinesPerBlock;
    }
  }
  if (to != nullptr) out_.commit(to);
  remember(runs[count - 1].last, text);
}

void CountLines::putEveryOther(std::int32_t first, std::int32_t last, CountText& text) {
  std::int32_t value = first;
  while (value < kLinesPerBlock || stepsEveryLine_) {
    putLines(value, 1, text);
    if (value >= last) return;
    value += 2;
  }
  // A thousand at a time, each line copied in one 16-byte move into room for all of them.
  for (;;) {
    const Block& block = prepare(value / kLinesPerBlock);
    const std::int32_t blockFirst = value / kLinesPerBlock * kLinesPerBlock;
    const std::int32_t end = std::min(last, blockFirst + (kLinesPerBlock - 1));
    const std::size_t length = block.lineLength;
    const std::uint8_t* from = block.lines + static_cast<std::size_t>(value - blockFirst) * length;
    std::uint8_t* to = out_.room(static_cast<std::size_t>((end - value) / 2 + 1) * kLineRoom);
    for (;;) {
      std::memcpy(to, from, kLineRoom);
      to += length;
      if (end - value < 2) break;
      value += 2;
      from += 2 * length;
    }
    out_.commit(to);
    if (last - value < 2) return;
    value += 2;
  }
}

void CountLines::makeRoom() {
  blockLines_ = std::make_unique_for_overwrite<BlockLines[]>(kBlocks);
  for (std::int32_t at = 0; at < kBlocks; ++at) blocks_[at].lines = blockLines_[at].bytes;
}

CountLines::Block& CountLines::prepare(std::int32_t thousand) {
  if (!blockLines_) makeRoom();
  Block& slot = blocks_[thousand % kBlocks];
  if (thousand == slot.thousand) return slot;
  // Its lines of an earlier thousand may still wait in standard output.
  if (slot.referredAt == out_.handOnCount()) out_.flush();
  // The digits of the thousand, most significant first.
  std::uint8_t digits[8];
  int count = 0;
  for (std::int32_t rest = thousand; rest != 0; rest /= 10) {
    digits[count++] = static_cast<std::uint8_t>('0' + rest % 10);
  }
  std::reverse(digits, digits + count);
  const std::size_t length = static_cast<std::size_t>(count) + 7;  // blank, 3 digits, blank, CR LF
  if (length != slot.lineLength) {
    const Block& before = blocks_[(thousand - 1) % kBlocks];
    if (before.thousand == thousand - 1 && before.lineLength == length) {
      // The thousand before has lines of this length: its block, with the digits that differ
      // stored again below, is this one.
      std::memcpy(slot.lines, before.lines, kLinesPerBlock * length);
      std::copy(before.digits, before.digits + count, slot.digits);
    } else {
      writeLines(slot, digits, count, length);
    }
    slot.lineLength = length;
  }
  // Only the digits that changed are stored again.
  for (int at = 0; at < count; ++at) {
    if (slot.digits[at] != digits[at]) storeDigit(slot, at, digits[at]);
  }
  std::copy(digits, digits + count, slot.digits);
  slot.thousand = thousand;
  return slot;
}

void CountLines::writeLines(Block& block, const std::uint8_t* digits, int count,
                            std::size_t length) {
  // The text of line 0, stored whole at every line (16 bytes: the block has room after its last
  // line), its last three digits stepped from line to line.
  std::uint8_t text[16] = {' '};
  std::uint8_t* const units = std::copy(digits, digits + count, text + 1) + 2;
  units[-2] = units[-1] = units[0] = '0';
  units[1] = ' ';
  units[2] = '\r';
  units[3] = '\n';
  std::uint8_t* const lines = block.lines;
  for (std::uint8_t* at = lines; at != lines + kLinesPerBlock * length; at += length) {
    std::memcpy(at, text, sizeof text);
    if (units[0] != '9') {
      ++units[0];
      continue;
    }
    units[0] = '0';
    if (units[-1] != '9') {
      ++units[-1];
      continue;
    }
    units[-1] = '0';
    ++units[-2];
  }
  std::copy(digits, digits + count, block.digits);
}

void CountLines::storeDigit(Block& block, int at, std::uint8_t digit) {
  // Eight lines a round: 1000 is a multiple of 8.
  const std::size_t length = block.lineLength;
  std::uint8_t* const end = block.lines + kLinesPerBlock * length;
  const std::size_t l1 = length, l2 = 2 * length, l3 = 3 * length, l4 = 4 * length;
  for (std::uint8_t* place = block.lines + 1 + at; place < end; place += 2 * l4) {
    std::uint8_t* const half = place + l4;
    place[0] = place[l1] = place[l2] = place[l3] = digit;
    half[0] = half[l1] = half[l2] = half[l3] = digit;
  }
}

}  // namespace destain::console
