// Linux side of the platform layer.
#ifndef _WIN32

// Our headers come before Xlib, which defines "Status" as a macro.
#include "platform/platform.hpp"

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#undef Status  // ours is a type; Xlib's is int
#include <spawn.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <mutex>
#include <thread>

// The process environment, passed to each spawned child so that it inherits the same variables.
extern char** environ;

namespace tovel::platform {
namespace fs = std::filesystem;

namespace {

std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

Result<fs::path> xdgDir(const char* variable, const char* fallback) {
  std::string dir = env(variable);
  // The XDG rules ignore relative paths in these variables.
  if (!dir.empty() && dir.front() == '/') return fs::path(dir);
  std::string home = env("HOME");
  if (home.empty()) return makeError("not_found", std::string("neither $") + variable + " nor $HOME are defined");
  return fs::path(home) / fallback;
}

bool hasDisplay() { return !env("DISPLAY").empty() || !env("WAYLAND_DISPLAY").empty(); }

std::optional<fs::path> onPath(const std::string& name) {
  std::string path = env("PATH");
  size_t start = 0;
  // The condition start <= size lets the segment after the last colon be examined, even when it is
  // empty. Empty entries are skipped rather than read as the current directory.
  while (start <= path.size()) {
    size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    std::string dir = path.substr(start, end - start);
    if (!dir.empty()) {
      fs::path candidate = fs::path(dir) / name;
      struct stat st {};
      // Only regular files this process may execute count, so a directory with the same name is
      // passed over.
      if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
        return candidate;
    }
    start = end + 1;
  }
  return std::nullopt;
}

// Installed as the Xlib error handler because Xlib's default handler ends the process, and windows
// can vanish between the tree query and the property reads.
int ignoreXErrors(Display*, XErrorEvent*) { return 0; }

std::string windowTitle(Display* display, Window window) {
  // The atoms are interned once, on the first call, and reused by every later call.
  static Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
  static Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  std::string title;
  // Reads at most 512 32-bit units of the UTF-8 name. When that property is absent or empty, the
  // older WM_NAME is read through XFetchName.
  if (XGetWindowProperty(display, window, netName, 0, 512, False, utf8, &type, &format, &count, &after, &data) ==
          Success &&
      data) {
    title.assign(reinterpret_cast<char*>(data), count);
    XFree(data);
  }
  if (title.empty()) {
    char* name = nullptr;
    if (XFetchName(display, window, &name) && name) {
      title = name;
      XFree(name);
    }
  }
  return title;
}

// Searches the window tree breadth-first for a titled window containing tag.
std::optional<Window> findTitled(Display* display, const std::string& tag) {
  std::vector<Window> queue{DefaultRootWindow(display)};
  // The 4096 cap bounds how many windows have their children queried; windows queued past it are
  // never visited.
  for (size_t i = 0; i < queue.size() && i < 4096; ++i) {
    Window root, parent, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, queue[i], &root, &parent, &children, &count)) continue;
    for (unsigned int c = 0; c < count; ++c) {
      std::string title = windowTitle(display, children[c]);
      if (!title.empty() && title.find(tag) != std::string::npos) {
        Window found = children[c];
        // The child list is freed both here and at the end of the loop, since each XQueryTree
        // result belongs to the caller.
        XFree(children);
        return found;
      }
      queue.push_back(children[c]);
    }
    if (children) XFree(children);
  }
  return std::nullopt;
}

}  // namespace

Result<fs::path> configDir() { return xdgDir("XDG_CONFIG_HOME", ".config"); }
Result<fs::path> cacheDir() { return xdgDir("XDG_CACHE_HOME", ".cache"); }

Result<fs::path> postingBrowser() {
  static const char* const candidates[] = {"microsoft-edge", "microsoft-edge-stable", "google-chrome",
                                           "google-chrome-stable", "chromium", "chromium-browser"};
  for (const char* name : candidates) {
    if (auto found = onPath(name)) return *found;
  }
  return makeError("not_found", "file does not exist");
}

Result<int> startProcess(const fs::path& program, const std::vector<std::string>& args) {
  std::vector<std::string> owned;
  owned.push_back(program.string());
  owned.insert(owned.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // argv points into owned, which must outlive posix_spawn; the program path also serves as
  // argv[0].
  for (auto& arg : owned) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
  if (rc != 0) return makeError("start", program.string() + ": " + std::strerror(rc));
  // A detached thread waits for the child so it does not linger as a zombie, retrying waitpid when
  // a signal interrupts it.
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return static_cast<int>(pid);
}

Result<bool> openWindow(const std::string& url) {
  if (hasDisplay()) {
    // A true result means an app window was started in the first browser found on PATH. A false
    // result means the address went to xdg-open or was printed, so no window of ours can be
    // expected.
    if (auto browser = postingBrowser(); browser.ok()) {
      if (startProcess(*browser, {"--app=" + url, "--window-size=1210,850"}).ok()) return true;
    }
    if (auto opener = onPath("xdg-open")) {
      std::vector<std::string> none;
      pid_t pid = 0;
      std::string program = opener->string();
      char* argv[] = {program.data(), const_cast<char*>(url.c_str()), nullptr};
      if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) == 0) {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        // Only a zero exit from xdg-open counts as success; any other outcome falls through to the
        // not_found error.
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return false;
      }
    }
    return makeError("not_found", "file does not exist");
  }
  // No display: the user opens the address themselves.
  std::cout << url << std::endl;
  if (!std::cout) return makeError("not_found", "file does not exist");
  return false;
}

WindowLookup findAppWindow(const std::string& tag) {
  struct State {
    Display* display = nullptr;
    ~State() {
      if (display) XCloseDisplay(display);
    }
  };
  auto state = std::make_shared<State>();
  // The display opens lazily on the first lookup and is shared through state with every returned
  // test. It closes when the last copy of the lookup or a test is dropped.
  return [state, tag]() -> std::optional<WindowTest> {
    if (!state->display) {
      XSetErrorHandler(ignoreXErrors);
      state->display = XOpenDisplay(nullptr);
      if (!state->display) return std::nullopt;
    }
    Display* display = state->display;
    auto window = findTitled(display, tag);
    if (!window) return std::nullopt;
    return WindowTest([state, window = *window] {
      XWindowAttributes attributes;
      // XSync flushes pending requests so the attribute query reflects the server now. With X
      // errors ignored, a destroyed window just makes the query return 0.
      XSync(state->display, False);
      return XGetWindowAttributes(state->display, window, &attributes) != 0;
    });
  };
}

Status randomBytes(unsigned char* bytes, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    // getrandom may return fewer bytes than asked or be interrupted, so the loop resumes from done
    // until count bytes are filled.
    ssize_t n = ::getrandom(bytes + done, count - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return makeError("random", std::string("getrandom: ") + std::strerror(errno));
    }
    done += static_cast<std::size_t>(n);
  }
  return Status::success();
}

void showError(const std::string& text) { std::cerr << "토벨마로: " << text << std::endl; }

}  // namespace tovel::platform

#endif  // !_WIN32
