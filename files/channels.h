// files/channels.h - numbered sequential channels onto files: open, length, read, write, close.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error_codes.h"
#include "platform/platform.h"

namespace destain::files {

// Named devices a channel can be opened on instead of a file ("SCRN:", "LPT1:", ...).
enum class Device : std::uint8_t {
  kNone = 0,
  kKybd,
  kScrn,
  kCons,
  kCom1,
  kCom2,
  kLpt1,
  kLpt2,
  kLpt3,
  kPipe
};

// The channel numbers: 1 to kLastChannel.
constexpr std::uint16_t kLastChannel = 255;
// The record length that asks for none: the buffer is one block (platform::kBlockSize).
constexpr std::uint16_t kNoRecordLength = 65535;
// The byte that ends a file's data when it is read (Ctrl-Z); a character device drops it.
constexpr std::uint8_t kControlZ = 26;

// The direction a channel is open in; kClosed for a released record.
enum class ChannelMode : std::uint8_t {
  kClosed = 0,
  kInput = 1,
  kOutput = 2,
};

// Channel flag bits.
enum ChannelFlags : std::uint8_t {
  kConsoleOutput = 0x02,    // the handle is the console output device
  kMoreData = 0x04,         // input: the end of the data has not been met yet
  kTruncatePending = 0x40,  // output file: the first writeOut cuts the file at its start
  kCharacterDevice = 0x80,  // the platform opened a character device, not a disk file
};

// The record of one open channel.
struct FileChannel {
  std::uint8_t number = 0;
  ChannelMode mode = ChannelMode::kClosed;
  std::uint16_t handle = 0;
  Device device = Device::kNone;
  std::uint8_t flags = 0;
  std::uint16_t blockSize = platform::kBlockSize;
  std::uint16_t bufferFill = 0;  // input: valid bytes in the buffer
  std::uint32_t bufferPos = 0;   // input: next byte to hand out; output: bytes waiting
  std::uint16_t dataEnd = 0;     // input file: the first kControlZ in the buffer, else bufferFill
  // Output file: bytes of the full blocks that came due and wait to go out together, before the
  // block being filled; the buffer holds `bufferBytes` bytes.
  std::uint32_t blockStart = 0;
  std::uint32_t bufferBytes = platform::kBlockSize;
  // Output file: how far the bytes written out so far end past a multiple of `bufferBytes`. A full
  // buffer goes out as far as the next multiple, so that after a write-out of the waiting blocks
  // alone, the write-outs of full buffers again begin and end at multiples of `bufferBytes`.
  std::uint32_t writtenPastBufferMultiple = 0;
  std::unique_ptr<std::uint8_t[]> buffer;
  std::string fullName;  // the prepared name, at most 129 characters
};

// A write of waiting blocks that failed (Channels::writeWaitingBlocks): the block whose write
// failed, counted from the first one waiting, and the code its failure raises.
struct BlockFailure {
  int block = -1;  // -1: every block went out
  ErrorCode code = 0;
  explicit operator bool() const { return block >= 0; }
};

// Which of the waiting blocks a write of them takes.
enum class WaitingBlocks : std::uint8_t {
  kAll,  // every one, keeping the block being filled
  // The block that has just come due joins them, and they go out as far as the file's next
  // multiple of the buffer (the rest wait on): the buffer has no room for the next block.
  kAsFarAsTheBufferMultiple,
};

// The channel table (numbers 1 to kLastChannel) and every operation on it. Every failure raises its
// ErrorCode; nothing is returned for the caller to test.
class Channels {
 public:
  explicit Channels(platform::Platform& platform) : platform_(platform) {}
  Channels(const Channels&) = delete;
  Channels& operator=(const Channels&) = delete;

  // Opens `channel` on `name` in `mode`; `recordLength` kNoRecordLength means none. Raises
  // kBadFileNameOrNumber (empty name, channel 0 or above kLastChannel), kFileAlreadyOpen (channel
  // open, or in output mode the same file open on another channel), kIllegalFunctionCall (record
  // length 0 or above 32767), kBadFileMode (a mode other than input or output, or a named device
  // in a mode it refuses), kDeviceUnavailable (a named device not available), kBadFileName /
  // kDeviceUnavailable from prepareName, kOutOfMemory, and the codes of the input and output open
  // failure tables. A refused open leaves the number free.
  void openChannel(std::string_view name, std::uint16_t channel, std::uint16_t recordLength,
                   ChannelMode mode);
  // The length in bytes (1 for a character device); an output channel's waiting bytes are
  // written out first. Raises kBadFileNameOrNumber for a channel not open, kBadRecordNumber when
  // a pointer move fails, and the write failures of writeOut.
  std::int32_t channelLength(std::uint16_t channel);
  // The next byte of `channel`. Raises kBadFileNameOrNumber for a channel not open,
  // kInputPastEndOfFile for an output channel or when the end of the data is met (a kControlZ of
  // a file ends its data and stays unread), and kDeviceIoError / kPermissionDenied /
  // kPathFileAccessError when the platform refuses the read.
  std::uint8_t readChar(std::uint16_t channel) {
    FileChannel* open = channel <= kLastChannel ? table_[channel].get() : nullptr;
    return open != nullptr ? readChar(*open) : readCharSlow(channel);
  }
  // The same for the record of an open channel (see inputRecord).
  std::uint8_t readChar(FileChannel& open) {
    // Before dataEnd no byte is the end-of-data kControlZ.
    if (readsFromBuffer(open) && open.bufferPos < open.dataEnd)
      return open.buffer[open.bufferPos++];
    return readCharSlow(open.number);
  }
  // The one-byte read at the last place of a file: -1 when the byte there is the end-of-file
  // marker kControlZ, which is left out without an error; otherwise as readChar.
  int readLastChar(std::uint16_t channel) {
    FileChannel& open = openRecord(channel);
    if (readsFromBuffer(open) && open.bufferPos < open.dataEnd)
      return open.buffer[open.bufferPos++];
    // A file whose data ended at the marker before: the marker is still the byte there.
    if (open.mode == ChannelMode::kInput && !(open.flags & (kMoreData | kCharacterDevice)) &&
        open.bufferPos < open.bufferFill && open.buffer[open.bufferPos] == kControlZ) {
      return -1;
    }
    return nextByte(open);
  }
  // The bytes that the next readChar calls on the channel of `open` would hand out without a
  // platform call, at most `limit` of them, ending before the first kControlZ (the end of the
  // data); readable for kReadPast bytes past their end. Empty for a record that is not an open
  // input file's.
  static std::basic_string_view<std::uint8_t> bufferedInput(const FileChannel& open,
                                                            std::size_t limit) {
    if (!readsFromBuffer(open)) return {};
    return {open.buffer.get() + open.bufferPos,
            std::min<std::size_t>(open.dataEnd - open.bufferPos, limit)};
  }
  // Whether the next readChar on the channel of `open` takes its byte from the buffer, with no
  // platform call.
  static bool hasBufferedByte(const FileChannel& open) {
    return readsFromBuffer(open) && open.bufferPos < open.bufferFill;
  }
  // Where the buffer of input file `open` is used up, fills it from the platform as the next
  // readChar would, without taking a byte, and tells whether bufferedInput now hands bytes out;
  // otherwise (a device, a buffer not used up, the data ended) does nothing and returns false.
  // Raises as readChar for a failed read or the end of the host's data.
  bool fillInput(FileChannel& open);
  // Consumes `count` bytes of bufferedInput(open), as that many readChar calls would.
  static void skipInput(FileChannel& open, std::size_t count) {
    open.bufferPos = static_cast<std::uint32_t>(open.bufferPos + count);
  }
  // The record of an open input channel, for the calls above that take one: it stays valid, and
  // inert once the channel is closed, until the next openChannel.
  FileChannel& inputRecord(std::uint16_t channel) { return openRecord(channel); }
  // How many bytes printByte takes on an output file before its block is full.
  static std::size_t blockRoom(const FileChannel& channel) {
    return static_cast<std::size_t>(channel.blockSize - (channel.bufferPos - channel.blockStart));
  }
  // Whether `channel` takes its bytes one at a time, each going out at its endPrint (a character
  // device), rather than in blocks.
  static bool takesBytesAtOnce(const FileChannel& channel) {
    return (channel.flags & kCharacterDevice) != 0;
  }
  // How many full blocks of an output file wait to go out: printByte lets them wait while the
  // buffer has room, as far as the platform allows, and a write-out of a full buffer may leave
  // the last of them waiting.
  static std::size_t waitingBlocks(const FileChannel& channel) {
    return channel.blockStart / channel.blockSize;
  }
  // Whether the block of an output file that is full now (blockRoom 0) can wait with the others
  // when the next byte comes: the buffer has room for another block.
  static bool blockCanWait(const FileChannel& channel) {
    return channel.bufferBytes - channel.bufferPos >= channel.blockSize;
  }
  // Writes out the waiting blocks `which` says, as their write-outs would have. Each block fails
  // as it would have alone, when it came due. The failure is not raised but returned, with the
  // block it struck, the channel left as that failure leaves it (a short write has closed it):
  // the caller raises it once it has told the block's count. Empty when every block went out.
  BlockFailure writeWaitingBlocks(FileChannel& channel, WaitingBlocks which);
  // Puts `count` bytes, at most blockRoom(channel), into the channel's buffer, as that many
  // printByte calls would. `bytes` must be readable for kReadPast bytes more than `count` (as
  // bufferedInput's are): a short run is copied in one fixed-size move.
  static void printBytes(FileChannel& channel, const std::uint8_t* bytes, std::size_t count) {
    std::uint8_t* const to = channel.buffer.get() + channel.bufferPos;
    if (count <= kShortRun) {
      // Every buffer has kReadPast bytes after its end that no count includes. Whether a run
      // took the move or a call was a branch that went either way at random: with 16 bytes for
      // most runs of a listing's text, with 32 bytes for 9 % of them; with 64 bytes almost never
      // (100 MiB at a terminal: 0.96 times the time with 32).
      std::uint64_t words[kShortRun / 8];
      std::memcpy(words, bytes, kShortRun);
      std::memcpy(to, words, kShortRun);
    } else {
      std::memcpy(to, bytes, count);
    }
    channel.bufferPos = static_cast<std::uint32_t>(channel.bufferPos + count);
  }
  // How far past their end the bytes that bufferedInput hands out can be read, and printBytes
  // may store.
  static constexpr std::size_t kReadPast = 64;
  // The longest run that printBytes copies in one fixed-size move.
  static constexpr std::size_t kShortRun = 64;
  static_assert(kShortRun <= kReadPast);
  // Makes `channel` the print target: the channel to hand printed bytes to with printByte().
  // Raises kBadFileNameOrNumber for a channel 0, above kLastChannel or not open, kBadFileMode for
  // an input channel. The record stays valid (inert, refusing bytes with kBadFileNameOrNumber)
  // after the channel is closed, until the next openChannel.
  FileChannel& selectOutputChannel(std::uint16_t channel) {
    if (channel >= 1 && channel <= kLastChannel) {
      FileChannel* open = table_[channel].get();
      if (open != nullptr && open->mode == ChannelMode::kOutput) return *open;
    }
    return selectOutputChannelSlow(channel);
  }
  // One printed byte into a selected channel's buffer; a full buffer is written out first (the
  // failures of writeOut). A character device drops the kControlZ.
  void printByte(FileChannel& channel, std::uint8_t byte) {
    if (channel.bufferPos - channel.blockStart < channel.blockSize &&
        !(channel.flags & kCharacterDevice)) {
      channel.buffer[channel.bufferPos++] = byte;
      return;
    }
    printByteSlow(channel, byte);
  }
  // The end of a print sequence on a channel: a character device's waiting bytes go out now.
  // Does nothing for a closed channel's record.
  void endPrint(FileChannel& channel);
  // Closes every open channel in number order, output files written out first. The first failure
  // (kDiskFull, kDeviceIoError, kPermissionDenied, kPathFileAccessError) raises at once, after that
  // channel has been closed and released; the channels after it stay open for the next
  // closeAllChannels.
  void closeAllChannels();
  // The record of `channel` when it is open, else null.
  const FileChannel* find(std::uint16_t channel) const {
    return channel >= 1 && channel <= kLastChannel ? table_[channel].get() : nullptr;
  }

 private:
  // Whether the channel of `open` is an input file whose data goes on: its bytes can be handed
  // out from the buffer.
  static bool readsFromBuffer(const FileChannel& open) {
    return open.mode == ChannelMode::kInput &&
           (open.flags & (kMoreData | kCharacterDevice)) == kMoreData;
  }
  std::uint8_t readCharSlow(std::uint16_t channel);
  // The next byte of the channel of `open`, its buffer filled from the platform where it is used
  // up; -1 for a file's end-of-data kControlZ, which stays unread. Raises as readChar otherwise.
  int nextByte(FileChannel& open);
  // Fills the buffer of input channel `open` from the platform where it is used up.
  void fill(FileChannel& open);
  FileChannel& selectOutputChannelSlow(std::uint16_t channel);
  void printByteSlow(FileChannel& channel, std::uint8_t byte);
  // The record of open channel `channel`; raises kBadFileNameOrNumber for any other number.
  FileChannel& openRecord(std::uint16_t channel);
  // Raises kBadFileNameOrNumber / kFileAlreadyOpen unless `channel` is a free number.
  void checkFreeNumber(std::uint16_t channel) const;
  // Raises kFileAlreadyOpen when another channel has the file `fullName` open.
  void checkNotOpenElsewhere(const std::string& fullName) const;
  // A new record for `channel`, its buffer sized for `blockSize` bytes and, for an output file,
  // the blocks the platform lets wait. Raises kOutOfMemory.
  std::unique_ptr<FileChannel> newRecord(std::uint16_t channel, ChannelMode mode,
                                         std::uint16_t blockSize, bool outputFile,
                                         std::string fullName);
  std::uint16_t openForInput(const std::string& name);
  std::uint16_t openForOutput(const std::string& name);
  // Creates the file `name` empty and closes it again, raising the creation table's codes.
  void createEmpty(const std::string& name);
  void attachHandle(FileChannel& record);
  // Writes out the waiting bytes, cutting the file first while truncatePending is set.
  void writeOut(FileChannel& channel) { writeOut(channel, channel.bufferPos); }
  // Writes out the first `count` waiting bytes (whole blocks, or all of them) and keeps the rest.
  // Each block fails as it would have alone, when it came due: a refused cut keeps only the first
  // block, a refused write drops every waiting byte, a short one closes the channel. `failed`
  // gets the block a failure struck, counted from the first one.
  void writeOut(FileChannel& channel, std::size_t count, int* failed = nullptr);
  // The block being filled has come due: it joins the waiting blocks, and they go out as far as
  // the file's next multiple of the buffer (the blocks after that wait on).
  void writeToBufferMultiple(FileChannel& channel, int* failed = nullptr) {
    channel.blockStart = channel.bufferPos;
    writeOut(channel, channel.bufferBytes - channel.writtenPastBufferMultiple, failed);
  }
  // The first write-out's cut of the file at its start (kTruncatePending).
  void cutFile(FileChannel& channel);
  // A write that came back short: the channel is closed and released, and kDiskFull (a file) or
  // kDeviceIoError (a device) raised.
  [[noreturn]] void failShortWrite(FileChannel& channel);
  void closeChannel(std::uint16_t channel);
  // Takes the channel out of the table; its record stays in released_, inert.
  void release(std::uint16_t channel);
  bool sharingConflict();
  // The code of an access the platform denied: kPermissionDenied when another holds the file
  // (a sharing or lock violation), else kPathFileAccessError.
  ErrorCode accessRefused();
  ErrorCode transferFailure(const FileChannel& channel);

  platform::Platform& platform_;
  std::array<std::unique_ptr<FileChannel>, 256> table_{};
  // Records of closed channels, kept until the next openChannel so that a print target taken from
  // selectOutputChannel never dangles.
  std::vector<std::unique_ptr<FileChannel>> released_;
};

}  // namespace destain::files
