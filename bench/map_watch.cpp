// Start-up time as the operator sees it: from just before exec to the X
// server's MapNotify for the program's top-level window, named by its title.
// Listens on the root window (no window manager under Xvfb), so nothing is
// polled. Prints "map_ms=<ms>", then ends the program.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

// main subscribes to the root window's events, forks the program and compares the title of each
// newly mapped window with the wanted one, noting the others on stderr. Between events it sleeps
// on the X connection in short slices, so that the child's early end and the time limit are
// noticed too. The exit status is 0 for a match, 1 when the program ended or time ran out, and 2
// when the watch could not begin.
double NowMs() {
  timespec at{};
  clock_gettime(CLOCK_MONOTONIC, &at);
  return static_cast<double>(at.tv_sec) * 1e3 + static_cast<double>(at.tv_nsec) / 1e6;
}

// Empty when the window has neither kind of name; that never matches, because main refuses an
// empty title.
std::string WindowTitle(Display* display, Window window) {
  const Atom net_name = XInternAtom(display, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long left = 0;
  unsigned char* data = nullptr;
  std::string title;
  // The length counts 32-bit units, so up to 4096 bytes are read. A missing property also gives
  // Success, hence the test of data.
  if (XGetWindowProperty(display, window, net_name, 0, 1024, False, utf8, &type, &format, &count,
                         &left, &data) == Success &&
      data != nullptr) {
    title.assign(reinterpret_cast<const char*>(data), count);
  }
  if (data != nullptr) XFree(data);
  if (title.empty()) {
    char* name = nullptr;
    if (XFetchName(display, window, &name) && name != nullptr) {
      title = name;
      XFree(name);
    }
  }
  return title;
}

// Allows about a second (50 tries, 20 ms apart) before SIGKILL, and reaps the child either way.
// The child must not have been reaped already.
void EndChild(pid_t child) {
  kill(child, SIGTERM);
  for (int i = 0; i < 50; ++i) {
    if (waitpid(child, nullptr, WNOHANG) == child) return;
    usleep(20000);
  }
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
}

}  // namespace

int main(int argc, char** argv) {
  std::string title;
  int timeout_ms = 30000;
  int first = 1;
  // Leaves first at the program's index: with "--title T -- prog" it stops at 4.
  for (; first < argc; ++first) {
    const std::string_view arg = argv[first];
    if (arg == "--") {
      ++first;
      break;
    }
    if (first + 1 >= argc) break;
    if (arg == "--title") {
      title = argv[++first];
    } else if (arg == "--timeout-ms") {
      timeout_ms = std::atoi(argv[++first]);
    } else {
      break;
    }
  }
  if (title.empty() || first >= argc) {
    std::fprintf(stderr, "usage: bench_map_watch --title TITLE [--timeout-ms MS] -- PROGRAM...\n");
    return 2;
  }

  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "bench_map_watch: cannot open the display\n");
    return 2;
  }
  XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
  // XSelectInput only queues its request; without this round trip a fast program could map its
  // window before the server knew of the subscription.
  XSync(display, False);

  const double started = NowMs();
  const pid_t child = fork();
  if (child == 0) {
    // Only the descriptor is closed: XCloseDisplay here would talk on the connection shared with
    // the parent.
    close(ConnectionNumber(display));
    execvp(argv[first], argv + first);
    _exit(127);
  }
  if (child < 0) return 2;

  const double give_up = started + timeout_ms;
  for (;;) {
    // Emptied before sleeping, since events Xlib has already read into its queue no longer wake a
    // poll on the socket.
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type != MapNotify || event.xmap.override_redirect) continue;
      // Taken before WindowTitle, whose round trips to the server would otherwise count as
      // start-up time.
      const double mapped = NowMs();
      const std::string seen = WindowTitle(display, event.xmap.window);
      if (seen != title) {
        std::fprintf(stderr, "bench_map_watch: mapped '%s', waiting for '%s'\n", seen.c_str(),
                     title.c_str());
        continue;
      }
      std::printf("map_ms=%.3f\n", mapped - started);
      std::fflush(stdout);
      EndChild(child);
      XCloseDisplay(display);
      return 0;
    }
    if (waitpid(child, nullptr, WNOHANG) == child) {
      std::fprintf(stderr, "bench_map_watch: the program ended before its window was mapped\n");
      return 1;
    }
    const double left = give_up - NowMs();
    if (left <= 0) {
      std::fprintf(stderr, "bench_map_watch: no window '%s' in %d ms\n", title.c_str(), timeout_ms);
      EndChild(child);
      return 1;
    }
    pollfd connection{ConnectionNumber(display), POLLIN, 0};
    // The child's end does not wake this poll, hence the 100 ms cap. Adding 1 rounds up: 40.6 ms
    // left waits 41, and 0.4 waits 1 instead of spinning.
    poll(&connection, 1, left > 100 ? 100 : static_cast<int>(left) + 1);
  }
}
