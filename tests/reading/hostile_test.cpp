// Outside HTML that would blow up a tree parser: deep unclosed nesting and
// endless formatting elements, up to the 4 MiB page cap. Each parse runs in
// a child process, so its memory high-water mark is its own, and must stay
// under 256 MiB.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "core/html.hpp"
#include "reading/summary.hpp"
#include "reading/video.hpp"

namespace tovel::reading {
namespace {

constexpr std::size_t kPageCap = 4194304;
constexpr long kMemoryLimitKiB = 256 * 1024;

std::string fill(std::string_view head, std::string_view unit, std::string_view tail, std::size_t size) {
  std::string out(head);
  while (out.size() + unit.size() + tail.size() <= size) out += unit;
  out += tail;
  return out;
}

// A field of /proc/self/status in KiB ("VmHWM", "VmRSS").
long statusKiB(const char* field) {
  FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return 0;
  char line[256];
  long value = 0;
  std::size_t n = std::strlen(field);
  while (std::fgets(line, sizeof line, f)) {
    if (std::strncmp(line, field, n) == 0 && line[n] == ':') value = std::atol(line + n + 1);
  }
  std::fclose(f);
  return value;
}

// Starts a fresh high-water mark of resident memory at the current size.
void resetPeak() {
  FILE* f = std::fopen("/proc/self/clear_refs", "w");
  if (!f) return;
  std::fputs("5", f);
  std::fclose(f);
}

struct Measured {
  bool finished = false;
  long extraKiB = 0;
  double ms = 0;
};

// Runs `parse` on `input` in a child with a 1 GiB address-space ceiling (so a
// regression fails here instead of exhausting the machine).
Measured inChild(const std::function<std::string()>& makeInput, const std::function<void(const std::string&)>& parse) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    rlimit limit{1L << 30, 1L << 30};
    setrlimit(RLIMIT_AS, &limit);
    std::string input = makeInput();
    resetPeak();
    long before = statusKiB("VmRSS");
    auto start = std::chrono::steady_clock::now();
    parse(input);
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    long figures[2] = {statusKiB("VmHWM") - before, static_cast<long>(ms * 1000)};
    ssize_t written = write(fds[1], figures, sizeof figures);
    _exit(written == sizeof figures ? 0 : 1);
  }
  close(fds[1]);
  long figures[2] = {0, 0};
  ssize_t got = read(fds[0], figures, sizeof figures);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  Measured m;
  m.finished = got == sizeof figures && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  m.extraKiB = figures[0];
  m.ms = figures[1] / 1000.0;
  return m;
}

struct HostileCase {
  const char* name;
  std::function<std::string()> input;
};

const HostileCase kCases[] = {
    {"20 000 unclosed div in 100 KB", [] { return fill("<div class=\"questionDetail\">", "<div>", "", 100000); }},
    {"unclosed div to the cap", [] { return fill("<div class=\"questionDetail\">", "<div>", "", kPageCap); }},
    {"unclosed span inside a closed question", [] { return fill("<div class=\"questionDetail\">", "<span>", "</div>", kPageCap); }},
    {"formatting elements to the cap", [] { return fill("<div class=\"questionDetail\"><p>", "<b><i>x", "</div>", kPageCap); }},
    {"anchors and tables", [] { return fill("<div class=\"questionDetail\">", "<a href=\"https://youtu.be/abcdefghijk\"><table><tr><td>", "</div>", kPageCap); }},
    {"videos nested in lists", [] { return fill("<div class=\"questionDetail\">", "<ul><li><video src=\"https://v.pstatic.net/a.mp4\">", "</div>", kPageCap); }},
};

TEST(HostilePages, EveryParseStaysUnderItsMemoryBound) {
  for (const auto& c : kCases) {
    // The page's own pass, then the parses of what it cut out.
    Measured markup = inChild(c.input, [](const std::string& page) { (void)questionMarkup(page); });
    Measured text = inChild(c.input, [](const std::string& page) { (void)html::fragmentText(page); });
    Measured videos = inChild(c.input, [](const std::string& page) {
      VideoRegistry registry;
      (void)authorVideos(page, registry);
    });
    Measured whole = inChild(c.input, [](const std::string& page) {
      std::string cut = questionMarkup(page);
      (void)html::fragmentText(cut);
      VideoRegistry registry;
      (void)authorVideos(cut, registry);
    });
    for (const auto& [what, m] : {std::pair{"questionMarkup", markup}, {"fragmentText", text},
                                  {"authorVideos", videos}, {"summary parses", whole}}) {
      ASSERT_TRUE(m.finished) << c.name << ", " << what << ": the child failed (memory ceiling?)";
      EXPECT_LT(m.extraKiB, kMemoryLimitKiB) << c.name << ", " << what;
      std::printf("  %-42s %-16s %7.1f MiB %8.1f ms\n", c.name, what, m.extraKiB / 1024.0, m.ms);
    }
  }
}

TEST(HostilePages, UnclosedQuestionGivesNoMarkup) {
  EXPECT_EQ(questionMarkup(kCases[1].input()), "");
  std::string closed = kCases[2].input();
  EXPECT_EQ(questionMarkup(closed), closed) << "only div tags count towards the depth";
}

}  // namespace
}  // namespace tovel::reading
