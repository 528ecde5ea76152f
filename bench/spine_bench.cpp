// The program's spine, from one run:
//  - time from process start to the first byte of the index page;
//  - resident memory once idle after start;
//  - how soon a request's context ends after its client hangs up, before
//    anything was written.
// Requests per second are measured by bench/spine.sh with wrk.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <future>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "core/http_server.hpp"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using tovel::Clock;

// Converts a steady-clock duration to fractional milliseconds; for example, 1500 µs becomes 1.5.
double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Opens a blocking TCP connection to the loopback address; the caller owns the descriptor and
// closes it.
int connectTo(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  return fd;
}

// The result of one start: the pid to measure and kill, the port and path prefix the program
// announced, and the time from spawn to the first reply byte.
struct Started {
  pid_t pid;
  int port;
  std::string prefix;
  Clock::duration firstByte;
};

// Spawns the program with its stdout on a pipe, reads the first line, parses the announced URL,
// requests that URL and stops the clock at the first byte received.
Started startAndLoad() {
  int out[2];
  if (::pipe(out) != 0) std::abort();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // In the child, stdout becomes the pipe's write end and the read end is closed, so only the
  // parent reads.
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::string bin = TOVELMARRO_BIN;
  char* argv[] = {bin.data(), nullptr};
  char path[] = "PATH=/usr/bin:/bin";
  char home[] = "HOME=/tmp/tovel-bench-home";
  // A minimal environment, so every start sees the same PATH and HOME whatever the caller's
  // environment is.
  char* envp[] = {path, home, nullptr};
  pid_t pid;
  // The clock starts before posix_spawn, so the time includes exec and the program's whole
  // start-up.
  auto start = Clock::now();
  posix_spawn(&pid, bin.c_str(), &actions, nullptr, argv, envp);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  // The parent closed its write end above; if the child exits without a newline, the read loop
  // ends at end-of-file instead of blocking.
  std::string line;
  char c;
  while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
  ::close(out[0]);
  std::smatch m;
  static const std::regex shape("^http://127\\.0\\.0\\.1:([0-9]+)(/[0-9a-f]{48}/)$");
  if (!std::regex_match(line, m, shape)) {
    std::fprintf(stderr, "unexpected first line: %s\n", line.c_str());
    std::exit(1);
  }
  int port = std::stoi(m[1]);
  std::string prefix = m[2];
  int fd = connectTo(port);
  std::string request = "GET " + prefix + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
  ::send(fd, request.data(), request.size(), 0);
  ::recv(fd, &c, 1, 0);
  // A single received byte is enough: the first byte of the status line stops the clock.
  auto firstByte = Clock::now() - start;
  ::close(fd);
  return {pid, port, prefix, firstByte};
}

// stol skips the spaces after "VmRSS:" and stops at " kB", so the result is in KiB. Returns -1
// when the line is missing or the file cannot be opened.
long rssKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

// Takes the vector by value, so sorting leaves the caller's copy alone. Returns element size/2:
// the 8th smallest of 15 samples, or the 26th (upper middle) of 50. The vector must not be empty.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main() {
  // Start-up: median of 15 starts.
  std::vector<double> firstBytes;
  long rss = 0;
  for (int i = 0; i < 15; ++i) {
    Started s = startAndLoad();
    firstBytes.push_back(ms(s.firstByte));
    // Memory is read only for the last start, after one idle second. Every process is killed and
    // reaped with waitpid before the next start, so no children pile up.
    if (i == 14) {
      std::this_thread::sleep_for(1s);  // idle
      rss = rssKiB(s.pid);
    }
    ::kill(s.pid, SIGKILL);
    ::waitpid(s.pid, nullptr, 0);
  }
  double first = median(firstBytes);
  // The ratio is measured against the target: 24 ms prints 0.80.
  std::printf("first byte of the index page after process start: %.2f ms (median of 15), %.2f of the 30 ms target\n",
              first, first / 30.0);
  std::printf("idle resident memory: %.2f MiB, %.2f of the 10 MiB target\n", rss / 1024.0, rss / 1024.0 / 10.0);

  // Hang-up: the handler waits on its context; the client closes before any reply.
  auto listened = tovel::http::Server::listenLoopback();
  auto server = std::move(*listened);
  std::mutex mu;
  std::vector<Clock::time_point> endedAt;
  // The server runs on its own thread. The handler blocks on its request's context for up to 5 s,
  // then records when it returned, under mu because the main thread reads the list.
  std::thread serving([&] {
    server->serve(tovel::http::ServerOptions{5s, tovel::Context::root(), [&](tovel::http::Request& r, tovel::http::ResponseWriter&) {
      r.context()->waitUntil(Clock::now() + 5s);
      std::lock_guard<std::mutex> g(mu);
      endedAt.push_back(Clock::now());
    }});
  });
  std::vector<double> delays;
  for (int i = 0; i < 50; ++i) {
    int fd = connectTo(server->port());
    std::string request = "GET / HTTP/1.1\r\nHost: x\r\n\r\n";
    ::send(fd, request.data(), request.size(), 0);
    std::this_thread::sleep_for(20ms);  // the handler is waiting by now
    auto closed = Clock::now();
    ::close(fd);
    // Requests go one at a time, so entry i+1 belongs to request i. The delay is taken from the
    // handler's own timestamp, so the 100 µs poll does not add to it.
    for (;;) {
      std::this_thread::sleep_for(100us);
      std::lock_guard<std::mutex> g(mu);
      if (endedAt.size() == static_cast<size_t>(i + 1)) {
        delays.push_back(ms(endedAt.back() - closed));
        break;
      }
    }
  }
  // close lets serve return, so the join below can finish.
  server->close();
  serving.join();
  double worst = *std::max_element(delays.begin(), delays.end());
  std::printf("request context end after client hang-up: median %.3f ms, worst %.3f ms of 50, %.3f of the 50 ms target\n",
              median(delays), worst, worst / 50.0);
  return 0;
}
