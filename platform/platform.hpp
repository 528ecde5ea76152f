#pragma once
// The thin layer over the operating system: user folders, the application
// window (finding a browser, opening it, recognising its window), the
// start-failure message, and starting other programs.
//
// Windows: Win32 calls, %AppData% and %LOCALAPPDATA%, Edge then Chrome in the
// program folders. Linux: XDG folders, browsers on PATH, Xlib for windows,
// xdg-open, standard error for the message.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace tovel::platform {

// The user's configuration folder (Windows: roaming application data).
Result<std::filesystem::path> configDir();
// The user's cache folder (Windows: local application data).
Result<std::filesystem::path> cacheDir();

// The first installed Chromium-family browser, in the platform's order of
// preference; error kind "not_found" ("does not exist") when there is none.
Result<std::filesystem::path> postingBrowser();

// Starts a program without waiting for it. The child is reaped in the
// background so it never lingers.
Result<int> startProcess(const std::filesystem::path& program, const std::vector<std::string>& args);

// Opens the interface: in an application-mode browser window when possible
// (true), otherwise with the system's own open action (false).
Result<bool> openWindow(const std::string& url);

// True while the window that a lookup found is still open.
using WindowTest = std::function<bool()>;
// Looks for the application window whose title contains `tag`; nothing when
// it is not there (yet). Called repeatedly from one thread.
using WindowLookup = std::function<std::optional<WindowTest>()>;
WindowLookup findAppWindow(const std::string& tag);

// Fills `bytes` from the system's cryptographically secure random source.
Status randomBytes(unsigned char* bytes, std::size_t count);

// Reports a failed start to the user; returns when they have seen it.
void showError(const std::string& text);

}  // namespace tovel::platform
