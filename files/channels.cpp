// files/channels.cpp - the channel table: opening, length, buffered reading, writing, closing.
#include "files/channels.h"

#include <new>
#include <utility>

#include "files/names.h"
#include "platform/dos_names.h"

namespace destain::files {

namespace {

constexpr std::uint16_t kMaxRecordLength = 32767;
constexpr ChannelMode kInput = ChannelMode::kInput;
constexpr ChannelMode kOutput = ChannelMode::kOutput;

// The named devices: which modes each accepts, whether the system offers it at all (serial ports
// and the pipe device: no), and whether this host has one (it has no printers).
struct NamedDevice {
  char name[5];
  Device device;
  bool input;
  bool output;
  bool available;
  bool onHost;
};
constexpr NamedDevice kNamedDevices[] = {
    {"KYBD", Device::kKybd, true, false, true, true},
    {"SCRN", Device::kScrn, false, true, true, true},
    {"CONS", Device::kCons, false, true, true, true},
    {"COM1", Device::kCom1, false, false, false, false},
    {"COM2", Device::kCom2, false, false, false, false},
    {"LPT1", Device::kLpt1, false, true, true, false},
    {"LPT2", Device::kLpt2, false, true, true, false},
    {"LPT3", Device::kLpt3, false, true, true, false},
    {"PIPE", Device::kPipe, false, false, false, false},
};

const NamedDevice* namedDevice(std::string_view name) {
  if (name.size() < 5 || name[4] != ':') return nullptr;
  for (const NamedDevice& device : kNamedDevices) {
    if (platform::sameIgnoringCase(name.substr(0, 4), device.name)) return &device;
  }
  return nullptr;
}

bool consoleDevice(Device device) {
  return device == Device::kScrn || device == Device::kCons;
}

}  // namespace

bool Channels::sharingConflict() {
  if (platform_.version().major < 3) return false;
  std::uint16_t extended = platform_.extendedError();
  return extended == platform::kDosSharingViolation || extended == platform::kDosLockViolation;
}

ErrorCode Channels::accessRefused() {
  return sharingConflict() ? kPermissionDenied : kPathFileAccessError;
}

// A read, write or close the platform refused.
ErrorCode Channels::transferFailure(const FileChannel& channel) {
  if (channel.flags & kCharacterDevice) return kDeviceIoError;
  return accessRefused();
}

namespace {

// The buffer size a record length asks for. Raises kIllegalFunctionCall for 0 or above 32767.
std::uint16_t bufferSizeFor(std::uint16_t recordLength) {
  if (recordLength == kNoRecordLength) return platform::kBlockSize;
  if (recordLength == 0 || recordLength > kMaxRecordLength) raiseError(kIllegalFunctionCall);
  return recordLength;
}

// Raises kDeviceUnavailable / kBadFileMode unless `device` can be opened in `mode` here.
void checkDevice(const NamedDevice& device, ChannelMode mode) {
  if (!device.available) raiseError(kDeviceUnavailable);
  if (mode == kInput ? !device.input : !device.output) raiseError(kBadFileMode);
  if (!device.onHost) raiseError(kDeviceUnavailable);
}

}  // namespace

void Channels::checkFreeNumber(std::uint16_t channel) const {
  if (channel == 0 || channel > kLastChannel) raiseError(kBadFileNameOrNumber);
  if (table_[channel]) raiseError(kFileAlreadyOpen);
}

void Channels::checkNotOpenElsewhere(const std::string& fullName) const {
  for (const auto& open : table_) {
    if (open && open->device == Device::kNone && open->fullName == fullName) {
      raiseError(kFileAlreadyOpen);
    }
  }
}

std::unique_ptr<FileChannel> Channels::newRecord(std::uint16_t channel, ChannelMode mode,
                                                 std::uint16_t blockSize, bool outputFile,
                                                 std::string fullName) {
  std::unique_ptr<FileChannel> record(new (std::nothrow) FileChannel);
  if (!record) raiseError(kOutOfMemory);
  // Room for the blocks an output file may let wait, as many whole ones as the platform allows.
  std::size_t bufferBytes = blockSize;
  if (outputFile) bufferBytes += platform_.writeBehind() / blockSize * blockSize;
  record->bufferBytes = static_cast<std::uint32_t>(bufferBytes);
  record->buffer.reset(new (std::nothrow) std::uint8_t[bufferBytes + kReadPast]);
  if (!record->buffer) raiseError(kOutOfMemory);
  try {
    record->fullName = std::move(fullName);
  } catch (const std::bad_alloc&) {
    raiseError(kOutOfMemory);
  }
  record->number = static_cast<std::uint8_t>(channel);
  record->mode = mode;
  record->blockSize = blockSize;
  return record;
}

void Channels::openChannel(std::string_view name, std::uint16_t channel, std::uint16_t recordLength,
                           ChannelMode mode) {
  released_.clear();
  if (name.empty()) raiseError(kBadFileNameOrNumber);
  const NamedDevice* device = namedDevice(name);
  std::string fullName =
      device ? std::string(name.substr(0, kMaxPreparedName)) : prepareName(platform_, name);
  checkFreeNumber(channel);
  const std::uint16_t blockSize = bufferSizeFor(recordLength);
  if (mode != kInput && mode != kOutput) raiseError(kBadFileMode);
  if (device != nullptr) {
    checkDevice(*device, mode);
  } else if (mode == kOutput) {
    checkNotOpenElsewhere(fullName);
  }

  std::unique_ptr<FileChannel> record = newRecord(
      channel, mode, blockSize, mode == kOutput && device == nullptr, std::move(fullName));
  if (device != nullptr) {
    // The keyboard and the screen are the standard handles, never closed by a channel.
    record->device = device->device;
    record->handle =
        mode == kInput ? platform::kStandardInputHandle : platform::kStandardOutputHandle;
    record->flags = kMoreData | kCharacterDevice | (mode == kOutput ? kConsoleOutput : 0);
    record->blockSize = 1;
  } else {
    record->handle =
        mode == kInput ? openForInput(record->fullName) : openForOutput(record->fullName);
    attachHandle(*record);
  }
  table_[channel] = std::move(record);
}

void Channels::createEmpty(const std::string& name) {
  platform::DosAnswer created = platform_.createFile(name);
  if (created.failed()) {
    switch (created.error) {
      case platform::kDosAccessDenied: {
        // Without extended errors a refused creation is a full directory; kDosCannotMake says so
        // outright.
        if (platform_.version().major < 3) raiseError(kTooManyFiles);
        std::uint16_t extended = platform_.extendedError();
        raiseError(extended == platform::kDosCannotMake ? kTooManyFiles : kPathFileAccessError);
      }
      case platform::kDosFileNotFound:
        raiseError(kFileNotFound);
      default:
        raiseError(kTooManyFiles);
    }
  }
  platform::DosAnswer closed = platform_.closeHandle(static_cast<std::uint16_t>(created.value));
  if (closed.failed()) raiseError(accessRefused());
}

std::uint16_t Channels::openForInput(const std::string& name) {
  platform::DosAnswer answer = platform_.openFile(name, platform::kReadAccess);
  if (!answer.failed()) return static_cast<std::uint16_t>(answer.value);
  switch (answer.error) {
    case platform::kDosPathNotFound:
      raiseError(kPathNotFound);
    case platform::kDosAccessDenied:
      raiseError(accessRefused());
    case platform::kDosTooManyOpenFiles:
      // No handle left is no missing file: it is told as the open for output tells it.
      raiseError(kTooManyFiles);
    default:
      raiseError(kFileNotFound);
  }
}

// Opens an existing file for writing, or creates it, closes it and opens it again: the existing
// content stays until the first writeOut.
std::uint16_t Channels::openForOutput(const std::string& name) {
  platform::DosAnswer answer = platform_.openFile(name, platform::kWriteAccess);
  if (!answer.failed()) return static_cast<std::uint16_t>(answer.value);
  switch (answer.error) {
    case platform::kDosFileNotFound:
      break;
    case platform::kDosPathNotFound:
      raiseError(kPathNotFound);
    case platform::kDosAccessDenied:
      raiseError(accessRefused());
    default:
      raiseError(kTooManyFiles);
  }

  createEmpty(name);

  answer = platform_.openFile(name, platform::kWriteAccess);
  if (!answer.failed()) return static_cast<std::uint16_t>(answer.value);
  switch (answer.error) {
    case platform::kDosFileNotFound:
      raiseError(kFileNotFound);
    case platform::kDosAccessDenied:
      raiseError(accessRefused());
    default:
      raiseError(kTooManyFiles);
  }
}

// Asks what the freshly opened handle is; a character device goes to raw mode and one-byte
// transfers. Any failure here closes the handle again, so the channel is not opened.
void Channels::attachHandle(FileChannel& record) {
  try {
    record.flags = kMoreData;
    platform::DosAnswer information = platform_.deviceInformation(record.handle);
    if (!information.failed() && (information.value & platform::kCharacterDeviceBit)) {
      record.flags |= kCharacterDevice | (information.value & kConsoleOutput);
      if (platform_.setRawMode(record.handle).failed()) raiseError(kDeviceIoError);
      record.blockSize = 1;
    } else if (record.mode == kOutput) {
      record.flags |= kTruncatePending;
    }
  } catch (const Ending&) {
    // The failure being raised is what gets reported; the handle is only let go.
    platform_.closeHandle(record.handle);
    throw;
  }
}

std::int32_t Channels::channelLength(std::uint16_t channel) {
  FileChannel& open = openRecord(channel);
  if (open.flags & kCharacterDevice) return 1;
  if (open.mode == kOutput) writeOut(open);
  platform::DosAnswer saved = platform_.seekHandle(open.handle, platform::kSeekFromPosition, 0);
  if (saved.failed()) raiseError(kBadRecordNumber);
  platform::DosAnswer end = platform_.seekHandle(open.handle, platform::kSeekFromEnd, 0);
  if (end.failed()) raiseError(kBadRecordNumber);
  if (platform_
          .seekHandle(open.handle, platform::kSeekFromStart, static_cast<std::int32_t>(saved.value))
          .failed()) {
    raiseError(kBadRecordNumber);
  }
  return static_cast<std::int32_t>(end.value);
}

FileChannel& Channels::openRecord(std::uint16_t channel) {
  FileChannel* open = channel >= 1 && channel <= kLastChannel ? table_[channel].get() : nullptr;
  if (open == nullptr) raiseError(kBadFileNameOrNumber);
  return *open;
}

std::uint8_t Channels::readCharSlow(std::uint16_t channel) {
  const int byte = nextByte(openRecord(channel));
  if (byte < 0) raiseError(kInputPastEndOfFile);
  return static_cast<std::uint8_t>(byte);
}

int Channels::nextByte(FileChannel& open) {
  if (open.mode != kInput || !(open.flags & kMoreData)) raiseError(kInputPastEndOfFile);
  fill(open);
  std::uint8_t byte = open.buffer[open.bufferPos++];
  if (open.flags & kCharacterDevice) return byte;
  if (byte == kControlZ) {
    // The logical end of a file's data: the byte stays unread.
    --open.bufferPos;
    open.flags &= static_cast<std::uint8_t>(~kMoreData);
    return -1;
  }
  return byte;
}

bool Channels::fillInput(FileChannel& open) {
  if (!readsFromBuffer(open) || open.bufferPos != open.bufferFill) return false;
  fill(open);
  return open.bufferPos < open.dataEnd;
}

void Channels::fill(FileChannel& open) {
  if (open.bufferPos == open.bufferFill) {
    platform::DosAnswer answer =
        platform_.readHandle(open.handle, open.buffer.get(), open.blockSize);
    if (answer.failed()) raiseError(transferFailure(open));
    if (answer.value == 0) {
      open.flags &= static_cast<std::uint8_t>(~kMoreData);
      raiseError(kInputPastEndOfFile);
    }
    open.bufferFill = static_cast<std::uint16_t>(answer.value);
    open.bufferPos = 0;
    // A byte 26 ends a file's data: the runs that bufferedInput hands out stop before it.
    const void* marker = std::memchr(open.buffer.get(), kControlZ, open.bufferFill);
    open.dataEnd = marker == nullptr
                       ? open.bufferFill
                       : static_cast<std::uint16_t>(static_cast<const std::uint8_t*>(marker) -
                                                    open.buffer.get());
  }
}

FileChannel& Channels::selectOutputChannelSlow(std::uint16_t channel) {
  FileChannel& open = openRecord(channel);
  if (open.mode == kInput) raiseError(kBadFileMode);
  return open;
}

void Channels::printByteSlow(FileChannel& channel, std::uint8_t byte) {
  if (channel.mode != kOutput) raiseError(kBadFileNameOrNumber);
  if ((channel.flags & kCharacterDevice) && byte == kControlZ) return;
  if (channel.bufferPos - channel.blockStart >= channel.blockSize) {
    // The block is due and waits. A full buffer goes out as far as the file's next multiple of
    // the buffer, and the blocks after that wait on.
    if (channel.flags & kCharacterDevice) {
      writeOut(channel);
    } else if (blockCanWait(channel)) {
      channel.blockStart = channel.bufferPos;
    } else {
      writeToBufferMultiple(channel);
    }
  }
  channel.buffer[channel.bufferPos++] = byte;
}

void Channels::endPrint(FileChannel& channel) {
  if (channel.mode == kOutput && (channel.flags & kCharacterDevice)) writeOut(channel);
}

BlockFailure Channels::writeWaitingBlocks(FileChannel& channel, WaitingBlocks which) {
  int failed = 0;
  try {
    if (which == WaitingBlocks::kAsFarAsTheBufferMultiple) {
      writeToBufferMultiple(channel, &failed);
    } else if (channel.blockStart != 0) {
      writeOut(channel, channel.blockStart, &failed);
    }
  } catch (const Ending& ending) {
    return {failed, ending.code};
  }
  return {};
}

void Channels::writeOut(FileChannel& channel, std::size_t count, int* failed) {
  const std::uint32_t waiting = channel.bufferPos;
  const std::uint32_t due = channel.blockStart;
  int unused = 0;
  int& failedBlock = failed != nullptr ? *failed : unused;
  failedBlock = 0;
  if (channel.flags & kTruncatePending) cutFile(channel);
  // Taken out first: a refused write drops them, and with them every byte after them.
  channel.bufferPos = 0;
  channel.blockStart = 0;
  if (count == 0) return;
  if (consoleDevice(channel.device)) {
    for (std::size_t i = 0; i < count; ++i) platform_.directConsoleOutput(channel.buffer[i]);
    return;
  }
  std::size_t written = 0;
  platform::DosAnswer answer;
  try {
    answer = platform_.writeBlocks(channel.handle, channel.buffer.get(), count, channel.blockSize,
                                   written);
  } catch (const Ending&) {
    failedBlock = static_cast<int>(written / channel.blockSize);
    throw;
  }
  failedBlock = static_cast<int>(written / channel.blockSize);
  if (answer.failed()) raiseError(transferFailure(channel));
  // The console output device may stop one byte short of a complete write.
  if (written >= count || ((channel.flags & kConsoleOutput) && written + 1 == count)) {
    std::memmove(channel.buffer.get(), channel.buffer.get() + count, waiting - count);
    channel.bufferPos = static_cast<std::uint32_t>(waiting - count);
    channel.blockStart = static_cast<std::uint32_t>(due > count ? due - count : 0);
    // A write-out that ends inside a block (the last one, or one before a length is taken) leaves
    // the file off the grid of blocks: full buffers then go out whole.
    channel.writtenPastBufferMultiple =
        count % channel.blockSize != 0
            ? 0
            : static_cast<std::uint32_t>((channel.writtenPastBufferMultiple + count) %
                                         channel.bufferBytes);
    return;
  }
  failShortWrite(channel);
}

void Channels::cutFile(FileChannel& channel) {
  channel.flags &= static_cast<std::uint8_t>(~kTruncatePending);
  // A failing cut leaves what the first block's write-out found: that block alone.
  if (channel.blockStart != 0) channel.bufferPos = channel.blockSize;
  channel.blockStart = 0;
  if (platform_.writeHandle(channel.handle, channel.buffer.get(), 0).failed()) {
    raiseError(transferFailure(channel));
  }
}

void Channels::failShortWrite(FileChannel& channel) {
  ErrorCode code = (channel.flags & kCharacterDevice) ? kDeviceIoError : kDiskFull;
  std::uint8_t number = channel.number;
  // The full disk is what gets reported; a failing close of that channel adds nothing to it.
  platform_.closeHandle(channel.handle);
  release(number);
  raiseError(code);
}

void Channels::closeChannel(std::uint16_t number) {
  FileChannel& channel = *table_[number];
  try {
    if (channel.mode == kOutput && !(channel.flags & kCharacterDevice)) writeOut(channel);
  } catch (const Ending&) {
    if (table_[number]) {
      // The write-out failure is what gets reported; the handle is only let go.
      platform_.closeHandle(channel.handle);
      release(number);
    }
    throw;
  }
  if (channel.device == Device::kNone) {
    platform::DosAnswer closed;
    try {
      closed = platform_.closeHandle(channel.handle);
    } catch (const Ending&) {
      release(number);
      throw;
    }
    if (closed.failed()) {
      ErrorCode code = transferFailure(channel);
      release(number);
      raiseError(code);
    }
  }
  release(number);
}

void Channels::release(std::uint16_t number) {
  std::unique_ptr<FileChannel> record = std::move(table_[number]);
  record->mode = ChannelMode::kClosed;
  record->flags = 0;
  record->blockSize = 0;
  record->bufferPos = 0;
  record->bufferFill = 0;
  record->dataEnd = 0;
  released_.push_back(std::move(record));
}

void Channels::closeAllChannels() {
  for (std::uint16_t number = 1; number <= kLastChannel; ++number) {
    if (table_[number]) closeChannel(number);
  }
}

}  // namespace destain::files
