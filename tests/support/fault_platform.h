// tests/support/fault_platform.h - real files behind a test platform, with one failure injected.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "host/files/host_files.h"
#include "support/test_platform.h"

namespace destain::testing {

// The DOS file services a fault can be put into.
enum class Service : std::uint8_t {
  kOpen,
  kCreate,
  kRead,
  kWrite,
  kSeek,
  kClose,
  kInformation,
  kRawMode,
};
constexpr int kServiceCount = 8;

// Returns the service's name as a log shows it ("open", "write", ...).
const char* serviceName(Service service);

// One failure, put into the `occurrence`-th call (counting from 1) of `service` on a file handle;
// the standard handles 0 and 1 are neither counted nor failed. An occurrence of 0 injects nothing.
struct Fault {
  enum class Kind : std::uint8_t {
    kRefuse,      // the call answers DOS error `error`; extendedError() then tells `extended`
    kCritical,    // the system reports `critical` (with `extended`) to the critical-error vector
    kShortWrite,  // a write keeps only `kept` bytes and answers that count
  };
  Service service = Service::kOpen;
  int occurrence = 0;
  Kind kind = Kind::kRefuse;
  std::uint16_t error = 0;
  std::uint16_t extended = 0;
  platform::CriticalError critical{};
  std::uint16_t kept = 0;
};

// One call as the platform saw it.
struct ServiceCall {
  Service service;
  std::uint16_t handle;  // 0 for open and create
  std::uint32_t count;   // bytes asked for (read, write); the access (open); the method (seek)
};

// A handle the platform handed out, with the number of closeHandle calls it got.
struct Opening {
  std::uint16_t handle;
  std::string name;
  int closes = 0;
};

// The host file system (a temporary folder as drive C:, also the current directory) behind
// TestPlatform's console: standard input is `input`, standard output is redirected into `output`
// unless the console flags say otherwise. Every file call is logged and counted; `fault` is
// injected where it says. A failing close still lets the host descriptor go, so no descriptor
// leaks whatever the program does.
class FaultPlatform : public TestPlatform {
 public:
  explicit FaultPlatform(const std::filesystem::path& root);

  std::uint8_t currentDrive() override;
  bool currentDirectory(std::uint8_t drive, std::string& directory) override;
  void nameTyped(const std::string& prepared, std::string_view typedLast) override {
    files_.nameTyped(prepared, typedLast);
  }
  platform::DosAnswer createFile(const std::string& name) override;
  platform::DosAnswer openFile(const std::string& name, std::uint8_t access) override;
  platform::DosAnswer closeHandle(std::uint16_t handle) override;
  platform::DosAnswer readHandle(std::uint16_t handle, std::uint8_t* buffer,
                                 std::uint16_t count) override;
  platform::DosAnswer writeHandle(std::uint16_t handle, const std::uint8_t* bytes,
                                  std::uint16_t count) override;
  platform::DosAnswer seekHandle(std::uint16_t handle, std::uint8_t method,
                                 std::int32_t distance) override;
  platform::DosAnswer deviceInformation(std::uint16_t handle) override;
  platform::DosAnswer setRawMode(std::uint16_t handle) override;
  std::uint16_t extendedError() override;
  void diskReset() override;
  std::size_t writeBehind() const override { return writeBehindBytes; }
  bool frameDue() override { return framesDue && ++frameAsks_ % framesDueEvery == 0; }

  // Every closeHandle call beyond the first on a handle, and every one on a handle never handed
  // out, as text; empty when each opening was closed exactly once.
  std::string closeProblems() const;

  Fault fault;
  // Device information bits added for the handles opened on these prepared names, so that a real
  // file can stand for a character device ({"C:\\SRC", 0x80}).
  std::vector<std::pair<std::string, std::uint16_t>> deviceBits;
  // The bytes of full blocks an output file may keep waiting (Platform::writeBehind), and whether
  // a frame is due at every call (Platform::frameDue), or at every framesDueEvery-th.
  std::size_t writeBehindBytes = 0;
  bool framesDue = false;
  int framesDueEvery = 1;
  // The disk reset itself meets a critical error (which the program must ignore).
  bool criticalInDiskReset = false;

  std::vector<ServiceCall> calls;
  std::vector<Opening> openings;
  int strayCloses = 0;    // closeHandle calls on handles never handed out
  bool injected = false;  // the fault has been injected
  // A second failure, injected where it says once `fault` has been (its occurrence counted from
  // the run's start like the first's), e.g. the write of waiting blocks that a failed read makes.
  Fault laterFault;
  bool laterInjected = false;

 private:
  // Counts the call and returns whether a fault is to be injected into it (current_).
  bool due(Service service);
  // Injects a refusal or a critical error; returns the refusal's answer.
  platform::DosAnswer inject();
  void handOut(std::uint16_t handle, const std::string& name);
  Opening* openingOf(std::uint16_t handle);

  host::HostFileSystem files_;
  int counts_[kServiceCount] = {};
  const Fault* current_ = nullptr;        // the fault being injected
  const Fault* faultExtended_ = nullptr;  // the fault whose extended error the platform tells
  int frameAsks_ = 0;
};

}  // namespace destain::testing
