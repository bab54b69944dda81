// tests/support/fault_platform.cpp - the file services forwarded to the host, one failure injected.
#include "support/fault_platform.h"

#include <cstddef>
#include <iterator>

namespace destain::testing {

using platform::DosAnswer;

namespace {

constexpr std::uint16_t kStandardInput = 0;
constexpr std::uint16_t kStandardOutput = 1;

// Handles 0 and 1 belong to the console in the base class, so read, write and information calls on
// them go there before any logging or counting.
bool standardHandle(std::uint16_t handle) {
  return handle == kStandardInput || handle == kStandardOutput;
}

}  // namespace

const char* serviceName(Service service) {
  // The order must follow the enumerators of Service. Too few names would leave null pointers at
  // the end, since the array's size is fixed by kServiceCount.
  static constexpr const char* kNames[kServiceCount] = {"open", "create", "read",        "write",
                                                        "seek", "close",  "information", "raw"};
  const auto index = static_cast<std::size_t>(service);
  return index < std::size(kNames) ? kNames[index] : "?";
}

// The root is passed twice, as the drive mapping ("/tmp/t" gives "C=/tmp/t") and as a plain path.
FaultPlatform::FaultPlatform(const std::filesystem::path& root)
    : files_(vectors_, ("C=" + root.string()).c_str(), root.string()) {
  inputRedirected = true;
  outputRedirected = true;
}

// The count goes up on each call, whether or not a fault follows, and is compared for equality.
// With `fault` at read 2 and `laterFault` at write 3, the second fires only if the third write
// comes after the second read; an earlier third write passes it by for good.
bool FaultPlatform::due(Service service) {
  const int count = ++counts_[static_cast<int>(service)];
  auto dueNow = [&](const Fault& f) {
    return f.occurrence != 0 && f.service == service && f.occurrence == count;
  };
  if (!injected && dueNow(fault)) {
    injected = true;
    current_ = &fault;
    return true;
  }
  // A call takes one fault at most: if both name the same call, `fault` wins and `laterFault` has
  // missed its count.
  if (injected && !laterInjected && dueNow(laterFault)) {
    laterInjected = true;
    current_ = &laterFault;
    return true;
  }
  return false;
}

DosAnswer FaultPlatform::inject() {
  // Set before the vector is called, because the handler may not come back.
  faultExtended_ = current_;
  if (current_->kind == Fault::Kind::kCritical) {
    vectors_.criticalError(vectors_.context, current_->critical);
    // A handler that comes back leaves the call failed, as DOS's "Fail" answer has it.
    return {platform::kDosGeneralFailure};
  }
  return {current_->error};
}

void FaultPlatform::handOut(std::uint16_t handle, const std::string& name) {
  openings.push_back({handle, name, 0});
}

// Hosts reuse handle numbers, so an opening not yet closed is preferred; failing that, the latest
// one takes the blame for a repeated close. The pointer goes into `openings` and may dangle after
// the next handOut().
Opening* FaultPlatform::openingOf(std::uint16_t handle) {
  Opening* last = nullptr;
  for (Opening& opening : openings) {
    if (opening.handle != handle) continue;
    if (opening.closes == 0) return &opening;
    last = &opening;
  }
  return last;
}

std::string FaultPlatform::closeProblems() const {
  std::string problems;
  for (const Opening& opening : openings) {
    // An opening never closed is reported too, as "closed 0 times".
    if (opening.closes != 1) {
      problems += opening.name + " (handle " + std::to_string(opening.handle) + ") closed " +
                  std::to_string(opening.closes) + " times; ";
    }
  }
  if (strayCloses != 0) problems += std::to_string(strayCloses) + " closes of unknown handles";
  return problems;
}

std::uint8_t FaultPlatform::currentDrive() {
  return files_.currentDrive();
}

bool FaultPlatform::currentDirectory(std::uint8_t drive, std::string& directory) {
  return files_.currentDirectory(drive, directory);
}

DosAnswer FaultPlatform::createFile(const std::string& name) {
  calls.push_back({Service::kCreate, 0, 0});
  // An injected refusal never reaches the host, so no file is made and no opening is recorded that
  // would need a close.
  if (due(Service::kCreate)) return inject();
  DosAnswer answer = files_.createFile(name);
  if (!answer.failed()) handOut(static_cast<std::uint16_t>(answer.value), name);
  return answer;
}

DosAnswer FaultPlatform::openFile(const std::string& name, std::uint8_t access) {
  calls.push_back({Service::kOpen, 0, access});
  if (due(Service::kOpen)) return inject();
  DosAnswer answer = files_.openFile(name, access);
  if (!answer.failed()) handOut(static_cast<std::uint16_t>(answer.value), name);
  return answer;
}

DosAnswer FaultPlatform::closeHandle(std::uint16_t handle) {
  calls.push_back({Service::kClose, handle, 0});
  if (Opening* opening = openingOf(handle)) {
    ++opening->closes;
  } else {
    ++strayCloses;
  }
  // The descriptor goes whatever the answer is: a failing close must not leak it.
  DosAnswer real = files_.closeHandle(handle);
  // Asked after the real close, so the injected answer replaces the host's.
  if (due(Service::kClose)) return inject();
  return real;
}

DosAnswer FaultPlatform::readHandle(std::uint16_t handle, std::uint8_t* buffer,
                                    std::uint16_t count) {
  if (standardHandle(handle)) return TestPlatform::readHandle(handle, buffer, count);
  calls.push_back({Service::kRead, handle, count});
  if (due(Service::kRead)) return inject();
  return files_.readHandle(handle, buffer, count);
}

DosAnswer FaultPlatform::writeHandle(std::uint16_t handle, const std::uint8_t* bytes,
                                     std::uint16_t count) {
  if (standardHandle(handle)) return TestPlatform::writeHandle(handle, bytes, count);
  calls.push_back({Service::kWrite, handle, count});
  if (due(Service::kWrite)) {
    if (current_->kind != Fault::Kind::kShortWrite) return inject();
    // Never more than was asked for: `kept` 100 with `count` 40 writes 40, `kept` 10 with `count`
    // 512 writes 10.
    const std::uint16_t kept = current_->kept < count ? current_->kept : count;
    DosAnswer real = files_.writeHandle(handle, bytes, kept);
    if (real.failed()) return real;
    // A short write is a success with a smaller count, so it bypasses inject() and leaves the
    // extended error alone.
    return {0, kept};
  }
  return files_.writeHandle(handle, bytes, count);
}

DosAnswer FaultPlatform::seekHandle(std::uint16_t handle, std::uint8_t method,
                                    std::int32_t distance) {
  calls.push_back({Service::kSeek, handle, method});
  if (due(Service::kSeek)) return inject();
  return files_.seekHandle(handle, method, distance);
}

DosAnswer FaultPlatform::deviceInformation(std::uint16_t handle) {
  if (standardHandle(handle)) return TestPlatform::deviceInformation(handle);
  calls.push_back({Service::kInformation, handle, 0});
  if (due(Service::kInformation)) return inject();
  DosAnswer answer = files_.deviceInformation(handle);
  if (answer.failed()) return answer;
  if (const Opening* opening = openingOf(handle)) {
    for (const auto& [name, bits] : deviceBits) {
      // The name must equal the one given at opening exactly; bits from several matching entries
      // add up.
      if (name == opening->name) answer.value |= bits;
    }
  }
  return answer;
}

DosAnswer FaultPlatform::setRawMode(std::uint16_t handle) {
  calls.push_back({Service::kRawMode, handle, 0});
  if (due(Service::kRawMode)) return inject();
  // A real file standing for a device: the host would refuse raw mode for it.
  return {};
}

std::uint16_t FaultPlatform::extendedError() {
  // Once a fault has gone through inject(), its code is told from then on, even after later calls
  // succeed, until another injection replaces it.
  return faultExtended_ != nullptr ? faultExtended_->extended : files_.extendedError();
}

void FaultPlatform::diskReset() {
  TestPlatform::diskReset();
  // Raised at each reset while the flag is set, outside the counts and `calls`.
  if (criticalInDiskReset) {
    vectors_.criticalError(vectors_.context, platform::CriticalError{0x02, true, true});
  }
}

}  // namespace destain::testing
