// tests/support/run_binary.cpp - fork, exec and collect the binary's output.
#include "support/run_binary.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace destain::testing {

void execDestain(char* const* envp, const std::vector<std::string>& arguments) {
  signal(SIGPIPE, SIG_DFL);
  std::vector<char*> argv{const_cast<char*>(DESTAIN_BINARY)};
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  execve(DESTAIN_BINARY, argv.data(), envp);
  _exit(127);
}

RunResult runDestain(const std::string& input, const RunOptions& options) {
  int in[2];
  int out[2];
  int err[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe");
  }
  if (options.slowOutputReader) {
    // The flag belongs to the pipe's write end, which the child shares; with one page of room
    // nearly every write the binary makes is partial or finds the pipe full.
    if (fcntl(out[1], F_SETFL, O_NONBLOCK) != 0) throw std::runtime_error("fcntl");
    fcntl(out[1], F_SETPIPE_SZ, 4096);
  }
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  for (const std::string& extra : options.environment) env.push_back(extra);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork");
  if (child == 0) {
    if (options.noControllingTerminal) setsid();
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    if (chdir(options.workingDirectory.c_str()) != 0) _exit(126);
    if (options.fileSizeLimit >= 0) {
      rlimit limit{static_cast<rlim_t>(options.fileSizeLimit),
                   static_cast<rlim_t>(options.fileSizeLimit)};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    execDestain(envp.data(), options.arguments);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  // Feed the input and collect both outputs together, so no pipe can fill up and stall.
  signal(SIGPIPE, SIG_IGN);
  RunResult result;
  std::size_t sent = 0;
  if (input.empty()) {
    close(in[1]);
    in[1] = -1;
  }
  int readers[2] = {out[0], err[0]};
  std::string* texts[2] = {&result.output, &result.error};
  while (readers[0] >= 0 || readers[1] >= 0) {
    pollfd fds[3] = {{readers[0], POLLIN, 0}, {readers[1], POLLIN, 0}, {in[1], POLLOUT, 0}};
    int n = poll(fds, 3, 10000);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (in[1] >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t w = write(in[1], input.data() + sent, input.size() - sent);
      if (w > 0) sent += static_cast<std::size_t>(w);
      if (w < 0 || sent == input.size()) {
        close(in[1]);
        in[1] = -1;
      }
    }
    for (int i = 0; i < 2; ++i) {
      if (readers[i] < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buffer[65536];
      const bool slow = options.slowOutputReader && i == 0;
      ssize_t r = read(readers[i], buffer, slow ? 1024 : sizeof buffer);
      if (r <= 0) {
        close(readers[i]);
        readers[i] = -1;
        continue;
      }
      texts[i]->append(buffer, static_cast<std::size_t>(r));
      if (slow) usleep(200);
    }
  }
  if (in[1] >= 0) close(in[1]);
  for (int reader : readers) {
    if (reader >= 0) close(reader);
  }
  int status = 0;
  waitpid(child, &status, 0);
  result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

RunResult runDestainIn(const std::filesystem::path& folder, const std::string& input,
                       long fileSizeLimit) {
  RunOptions options;
  options.workingDirectory = folder;
  options.environment = {"DESTAIN_DRIVES=C=" + folder.string()};
  options.fileSizeLimit = fileSizeLimit;
  return runDestain(input, options);
}

}  // namespace destain::testing
