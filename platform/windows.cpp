// Windows side of the platform layer: Win32 calls for the window, the shell
// and the message box; the program folders for Edge and Chrome.
#ifdef _WIN32

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <shellapi.h>
#include <bcrypt.h>

#include <cstdlib>
#include <memory>

#include "platform/platform.hpp"

namespace tovel::platform {
namespace fs = std::filesystem;

namespace {

// Two passes: a call with no buffer reports the UTF-16 length, and a second fills a string of
// exactly that size. Empty input returns early, so the length query never sees zero characters.
std::wstring widen(const std::string& text) {
  if (text.empty()) return std::wstring();
  int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

// Same two-pass sizing as widen, from UTF-16 to UTF-8.
std::string narrow(const std::wstring& text) {
  if (text.empty()) return std::string();
  int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
  return out;
}

// The first count includes the terminator and the second does not, so the resize drops it: a
// four-character value gives 5, then 4. Undefined and empty variables both give an empty string.
std::wstring env(const wchar_t* name) {
  DWORD n = GetEnvironmentVariableW(name, nullptr, 0);
  if (n == 0) return std::wstring();
  std::wstring value(n, L'\0');
  n = GetEnvironmentVariableW(name, value.data(), n);
  value.resize(n);
  return value;
}

// An empty or undefined variable is a "not_found" error.
Result<fs::path> folderFrom(const wchar_t* variable) {
  std::wstring dir = env(variable);
  if (dir.empty()) return makeError("not_found", "%" + narrow(variable) + "% is not defined");
  return fs::path(dir);
}

// Arguments without space, tab or quote pass as they are. Others are quoted, with backslashes
// doubled only before a quote or the closing quote and one more escaping a quote, so a\"b becomes
// "a\\\"b" and an empty argument becomes a pair of quotes.
std::wstring quoteArgument(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') out.append(backslashes * 2 + 1, L'\\');
    else out.append(backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');
  out += L'"';
  return out;
}

}  // namespace

Result<fs::path> configDir() { return folderFrom(L"AppData"); }
Result<fs::path> cacheDir() { return folderFrom(L"LOCALAPPDATA"); }

Result<fs::path> postingBrowser() {
  // Edge is tried in every root before Chrome in any; roots whose variable is undefined are
  // skipped.
  static const wchar_t* const roots[] = {L"ProgramFiles(x86)", L"ProgramFiles", L"LOCALAPPDATA"};
  static const wchar_t* const browsers[] = {L"Microsoft\\Edge\\Application\\msedge.exe",
                                            L"Google\\Chrome\\Application\\chrome.exe"};
  for (const wchar_t* browser : browsers) {
    for (const wchar_t* root : roots) {
      std::wstring dir = env(root);
      if (dir.empty()) continue;
      fs::path candidate = fs::path(dir) / browser;
      std::error_code ec;
      if (fs::exists(candidate, ec) && !fs::is_directory(candidate, ec)) return candidate;
    }
  }
  return makeError("not_found", "file does not exist");
}

Result<int> startProcess(const fs::path& program, const std::vector<std::string>& args) {
  // The program goes both as the application name, so no search path is used, and as the quoted
  // first token of the writable command line.
  std::wstring command = quoteArgument(program.wstring());
  for (const auto& arg : args) command += L" " + quoteArgument(widen(arg));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(program.wstring().c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process)) {
    return makeError("start", "CreateProcess failed: " + std::to_string(GetLastError()));
  }
  // Both handles are closed at once; the child is never waited for here.
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return static_cast<int>(process.dwProcessId);
}

Result<bool> openWindow(const std::string& url) {
  // A missing browser or a failed start both fall back to the shell's open action.
  if (auto browser = postingBrowser(); browser.ok()) {
    if (startProcess(*browser, {"--app=" + url, "--window-size=1210,850"}).ok()) return true;
  }
  std::wstring wide = widen(url);
  auto result = reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  // ShellExecuteW signals success with a value above 32.
  if (result > 32) return false;
  return makeError("not_found", "file does not exist");
}

WindowLookup findAppWindow(const std::string& tag) {
  std::wstring wideTag = widen(tag);
  // Each call rescans the class's top-level windows from the first, skipping untitled ones and
  // titles, cut at 511 characters, that lack the tag.
  return [wideTag]() -> std::optional<WindowTest> {
    HWND previous = nullptr;
    for (;;) {
      HWND window = FindWindowExW(nullptr, previous, L"Chrome_WidgetWin_1", nullptr);
      if (!window) return std::nullopt;
      previous = window;
      wchar_t title[512];
      int n = GetWindowTextW(window, title, 512);
      if (n <= 0) continue;
      if (std::wstring(title, static_cast<size_t>(n)).find(wideTag) == std::wstring::npos) continue;
      // The test keeps the handle and its thread; once the window is destroyed the handle no
      // longer yields that thread, so the test turns false.
      DWORD thread = GetWindowThreadProcessId(window, nullptr);
      if (thread == 0) return std::nullopt;
      return WindowTest([window, thread] { return GetWindowThreadProcessId(window, nullptr) == thread; });
    }
  };
}

Status randomBytes(unsigned char* bytes, std::size_t count) {
  NTSTATUS status = BCryptGenRandom(nullptr, bytes, static_cast<ULONG>(count), BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  // Negative NTSTATUS values are failures.
  if (status < 0) return makeError("random", "BCryptGenRandom failed");
  return Status::success();
}

void showError(const std::string& text) {
  // MessageBoxW blocks until the box is dismissed.
  MessageBoxW(nullptr, widen(text).c_str(), L"토벨마로", MB_ICONERROR);
}

}  // namespace tovel::platform

#endif  // _WIN32
