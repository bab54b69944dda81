// tests/support/run_binary.cpp - fork, set up, exec; feed, collect and reap under a time bound.
#include "support/run_binary.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

extern char** environ;

namespace destain::testing {
namespace {

// The user an unprivileged run becomes when the tests run as root.
constexpr uid_t kNobody = 65534;

void closeIfOpen(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// The test's environment with `changes` made, in order.
std::vector<std::string> environmentWith(const std::vector<std::string>& changes) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  for (const std::string& change : changes) {
    const std::string name = change.substr(0, change.find('='));
    std::erase_if(env, [&](const std::string& e) { return e.substr(0, e.find('=')) == name; });
    if (change.find('=') != std::string::npos) env.push_back(change);
  }
  return env;
}

// In the child: puts `stream` at descriptor `fd`; `pipeEnd` is the child's end of its pipe.
void place(const Stream& stream, int fd, int pipeEnd, int slave) {
  switch (stream.kind) {
    case Stream::Kind::kPipe:
    case Stream::Kind::kUnreadPipe:
      dup2(pipeEnd, fd);
      break;
    case Stream::Kind::kClosed:
      close(fd);
      break;
    case Stream::Kind::kFile: {
      const int file = open(stream.path.c_str(), stream.flags | O_CLOEXEC, 0644);
      if (file < 0) _exit(124);
      dup2(file, fd);
      break;
    }
    case Stream::Kind::kTerminal:
      if (slave < 0) _exit(124);
      dup2(slave, fd);
      break;
    case Stream::Kind::kStandardOutput:
      dup2(STDOUT_FILENO, fd);
      break;
    case Stream::Kind::kInherited:
      break;
  }
}

}  // namespace

std::string pathToBinaryFirst() {
  const char* path = getenv("PATH");
  return "PATH=" + std::filesystem::path(DESTAIN_BINARY).parent_path().string() + ":" +
         (path == nullptr ? "/usr/bin:/bin" : path);
}

RunOptions onTerminal(const TerminalSize& size) {
  RunOptions options;
  options.terminal = size;
  options.input = options.output = options.error = Stream::terminal();
  return options;
}

Child::Child(const std::string& input, const RunOptions& options) : options_(options) {
  int in[2] = {-1, -1};
  int out[2] = {-1, -1};
  int err[2] = {-1, -1};
  int report[2] = {-1, -1};
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0 ||
      pipe2(report, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe");
  }
  if (options.slowOutputReader) {
    // The flag belongs to the pipe's write end, which the child shares; with one page of room
    // nearly every write the binary makes is partial or finds the pipe full.
    if (fcntl(out[1], F_SETFL, O_NONBLOCK) != 0) throw std::runtime_error("fcntl");
    fcntl(out[1], F_SETPIPE_SZ, 4096);
  }
  std::string slaveName;
  if (options.terminal) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
      throw std::runtime_error("pty");
    }
    slaveName = ptsname(master_);
    winsize size{};
    size.ws_row = static_cast<unsigned short>(options.terminal->rows);
    size.ws_col = static_cast<unsigned short>(options.terminal->columns);
    ioctl(master_, TIOCSWINSZ, &size);
    // Held open here too, so that the terminal does not hang up while the child starts or ends
    // and no byte is lost to it.
    heldSlave_ = open(slaveName.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (heldSlave_ < 0) throw std::runtime_error("pty");
    if (options.terminal->raw) {
      termios raw{};
      tcgetattr(heldSlave_, &raw);
      cfmakeraw(&raw);
      tcsetattr(heldSlave_, TCSANOW, &raw);
    }
  }
  std::vector<std::string> env = environmentWith(options.environment);
  if (!options.command.empty()) env.push_back("DESTAIN=" + std::string(DESTAIN_BINARY));
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> words = options.command;
  if (words.empty()) {
    words.push_back(DESTAIN_BINARY);
    words.insert(words.end(), options.arguments.begin(), options.arguments.end());
  }
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const bool drop = options.unprivileged && geteuid() == 0;

  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork");
  if (pid_ == 0) {
    int slave = -1;
    if (options.terminal) {
      setsid();
      slave = open(slaveName.c_str(), O_RDWR);  // the session's controlling terminal
      if (slave < 0 || ioctl(slave, TIOCSCTTY, 0) != 0) _exit(126);
    } else if (options.noControllingTerminal) {
      setsid();
    }
    place(options.input, STDIN_FILENO, in[0], slave);
    place(options.output, STDOUT_FILENO, out[1], slave);
    place(options.error, STDERR_FILENO, err[1], slave);
    // The test's ends are closed at exec, but a body runs on without one: it must not hold the
    // terminal's master side (or its own pipes' other ends) open.
    for (int fd : {slave, master_, heldSlave_, in[1], out[0], err[0], report[0]}) {
      if (fd > STDERR_FILENO) close(fd);
    }
    if (chdir(options.workingDirectory.c_str()) != 0) _exit(126);
    if (options.removeWorkingDirectory && rmdir(options.workingDirectory.c_str()) != 0) _exit(125);
    if (options.fileSizeLimit >= 0) {
      const rlimit limit{static_cast<rlim_t>(options.fileSizeLimit),
                         static_cast<rlim_t>(options.fileSizeLimit)};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (drop && (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)) {
      _exit(125);
    }
    if (options.body) {
      environ = envp.data();
      const std::string text = options.body();
      if (write(report[1], text.data(), text.size()) < 0) _exit(2);
      _exit(0);  // the child must not go on into the test runner
    }
    // As a shell starts a program: every signal at its default and none blocked. The test runner
    // ignores SIGPIPE, and a runner started in the background (`ctest &`) may have SIGINT and
    // SIGQUIT ignored; an ignored signal stays ignored across exec, and a shell cannot undo that.
    for (int number = 1; number < NSIG; ++number) signal(number, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  deadline_ = std::chrono::steady_clock::now() + options.timeBound;
  close(in[0]);
  close(out[1]);
  close(err[1]);
  close(report[1]);
  input_ = in[1];
  output_ = out[0];
  error_ = err[0];
  report_ = report[0];
  if (options.output.kind == Stream::Kind::kUnreadPipe) closeIfOpen(output_);
  // Start feeding the input now, so that runs started together race from their start.
  signal(SIGPIPE, SIG_IGN);
  fcntl(input_, F_SETFL, O_NONBLOCK);
  pending_ = options.input.kind == Stream::Kind::kPipe ? input : "";
  const ssize_t sent = pending_.empty() ? 0 : write(input_, pending_.data(), pending_.size());
  if (sent > 0) pending_.erase(0, static_cast<std::size_t>(sent));
  if (pending_.empty() || sent < 0) closeIfOpen(input_);
}

Child::~Child() {
  for (int* fd : {&input_, &output_, &error_, &report_, &master_, &heldSlave_}) closeIfOpen(*fd);
  if (pid_ > 0 && !ended_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

// Feeds the input and reads whatever is ready, waiting at most `timeoutMs`; false when nothing
// more can come: every stream has ended (the terminal never does while it is held).
bool Child::pump(int timeoutMs) {
  pollfd fds[5] = {{input_, POLLOUT, 0},
                   {output_, POLLIN, 0},
                   {error_, POLLIN, 0},
                   {report_, POLLIN, 0},
                   {master_, POLLIN, 0}};
  if (std::all_of(std::begin(fds), std::end(fds), [](const pollfd& p) { return p.fd < 0; })) {
    return false;
  }
  const int ready = poll(fds, 5, timeoutMs);
  if (ready < 0 && errno == EINTR) return true;
  if (ready <= 0) return true;
  if (fds[0].revents != 0) {
    const ssize_t sent = write(input_, pending_.data(), pending_.size());
    if (sent > 0) pending_.erase(0, static_cast<std::size_t>(sent));
    if (pending_.empty() || (sent < 0 && errno != EAGAIN)) closeIfOpen(input_);
  }
  int* readers[4] = {&output_, &error_, &report_, &master_};
  std::string* texts[4] = {&result_.output, &result_.error, &result_.report, &result_.terminal};
  for (int i = 0; i < 4; ++i) {
    if (fds[i + 1].fd < 0 || fds[i + 1].revents == 0) continue;
    char buffer[65536];
    const bool slow = options_.slowOutputReader && i == 0;
    const ssize_t got = read(*readers[i], buffer, slow ? 1024 : sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      closeIfOpen(*readers[i]);  // end of data, or EIO once the terminal has hung up
      continue;
    }
    texts[i]->append(buffer, static_cast<std::size_t>(got));
    if (slow) usleep(200);
  }
  return true;
}

std::string& Child::watched() {
  return options_.output.kind == Stream::Kind::kTerminal ||
                 (options_.terminal && options_.output.kind != Stream::Kind::kPipe)
             ? result_.terminal
             : result_.output;
}

// Whether the child has ended; once it has, whatever the terminal still holds is read.
bool Child::ended() {
  if (!ended_ && waitpid(pid_, &status_, WNOHANG) == pid_) {
    ended_ = true;
    while (master_ >= 0) {
      pollfd ready{master_, POLLIN, 0};
      if (poll(&ready, 1, 0) <= 0 || !pump(0)) break;
    }
  }
  return ended_;
}

bool Child::readUntil(const std::string& text) {
  const std::string& seen = watched();
  const auto found = [&] {
    return text.empty() ? !seen.empty() : seen.find(text) != std::string::npos;
  };
  while (!found()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline_ - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !pump(static_cast<int>(std::min<long>(left.count(), 20)))) {
      return found();
    }
    if (&seen == &result_.output ? output_ < 0 : ended()) return found();
  }
  return true;
}

bool Child::type(const std::string& keys) {
  return master_ >= 0 &&
         write(master_, keys.data(), keys.size()) == static_cast<ssize_t>(keys.size());
}

void Child::hangUp() {
  closeIfOpen(master_);
}

RunResult Child::finish() {
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline_ - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    const bool open = pump(static_cast<int>(std::min<long>(left.count(), 20)));
    // The pipes end with the child (or with a process it left running, which the bound ends);
    // the held terminal never does: it is drained once the child has ended.
    const bool pipesOpen = input_ >= 0 || output_ >= 0 || error_ >= 0 || report_ >= 0;
    if (ended() && !pipesOpen) break;
    if (!open) poll(nullptr, 0, 10);
  }
  if (ended_) {
    result_.exitStatus = WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
  } else {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    result_.exitStatus = -1;
  }
  pid_ = -1;
  for (int* fd : {&input_, &output_, &error_, &report_, &master_, &heldSlave_}) closeIfOpen(*fd);
  return result_;
}

RunResult runDestain(const std::string& input, const RunOptions& options) {
  return Child(input, options).finish();
}

RunOptions inFolder(const std::filesystem::path& folder, RunOptions options) {
  options.workingDirectory = folder;
  options.environment.insert(options.environment.begin(), "DESTAIN_DRIVES=C=" + folder.string());
  return options;
}

RunResult runDestainIn(const std::filesystem::path& folder, const std::string& input,
                       long fileSizeLimit) {
  RunOptions options = inFolder(folder);
  options.fileSizeLimit = fileSizeLimit;
  return runDestain(input, options);
}

}  // namespace destain::testing
