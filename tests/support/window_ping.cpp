// Waits until the program behind an X window has taken every X event sent to
// it before: sends the window _NET_WM_PING, which the program answers from
// the same queue its input comes through, and waits for the answer on the
// root window. The shell tests call it after a click or a key instead of
// sleeping for a time a busy machine may not keep.
// Usage: window_ping WINDOW [SECONDS]   (default 60; status 1 without an
// answer in time, 2 for a bad command line or no display)

#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

struct Disconnect {
  void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};
using Connection = std::unique_ptr<xcb_connection_t, Disconnect>;

bool ParseNumber(const char* text, unsigned long max, unsigned long& value) {
  char* end = nullptr;
  errno = 0;
  value = std::strtoul(text, &end, 0);
  return errno == 0 && end != text && *end == '\0' && value <= max;
}

xcb_atom_t Atom(xcb_connection_t* connection, const char* name) {
  const xcb_intern_atom_cookie_t cookie =
      xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name);
  std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
      xcb_intern_atom_reply(connection, cookie, nullptr), &std::free);
  return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

bool WindowExists(xcb_connection_t* connection, xcb_window_t window) {
  std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> reply(
      xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window),
                                      nullptr),
      &std::free);
  return reply != nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  unsigned long window = 0;
  unsigned long seconds = 60;
  if (argc < 2 || argc > 3 || !ParseNumber(argv[1], 0xffffffffUL, window) || window == 0 ||
      (argc == 3 && !ParseNumber(argv[2], 3600, seconds))) {
    std::fprintf(stderr, "usage: window_ping WINDOW [SECONDS]\n");
    return 2;
  }
  int screen_number = 0;
  const Connection connection(xcb_connect(nullptr, &screen_number));
  if (xcb_connection_has_error(connection.get()) != 0) {
    std::fprintf(stderr, "window_ping: cannot open the display\n");
    return 2;
  }
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection.get()));
  for (int i = 0; i < screen_number && screens.rem > 0; ++i) xcb_screen_next(&screens);
  const xcb_window_t root = screens.data->root;
  const xcb_atom_t protocols = Atom(connection.get(), "WM_PROTOCOLS");
  const xcb_atom_t ping = Atom(connection.get(), "_NET_WM_PING");
  if (protocols == XCB_ATOM_NONE || ping == XCB_ATOM_NONE) {
    std::fprintf(stderr, "window_ping: the display has no atoms for a ping\n");
    return 2;
  }
  // The answer goes to the root window, for whoever watches its structure
  // (Qt's choice of mask) or its children's (wine's); the redirect is the
  // window manager's alone.
  const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  xcb_change_window_attributes(connection.get(), root, XCB_CW_EVENT_MASK, &mask);
  if (!WindowExists(connection.get(), static_cast<xcb_window_t>(window))) {
    std::fprintf(stderr, "window_ping: there is no window %lu\n", window);
    return 1;
  }

  // Ours alone: another ping's answer carries another number.
  const uint32_t token = static_cast<uint32_t>(getpid()) ^
                         static_cast<uint32_t>(Clock::now().time_since_epoch().count());
  xcb_client_message_event_t message{};
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.window = static_cast<xcb_window_t>(window);
  message.type = protocols;
  message.data.data32[0] = ping;
  message.data.data32[1] = token;
  message.data.data32[2] = static_cast<uint32_t>(window);
  // No mask: to the client that made the window.
  xcb_send_event(connection.get(), 0, static_cast<xcb_window_t>(window), XCB_EVENT_MASK_NO_EVENT,
                 reinterpret_cast<const char*>(&message));
  xcb_flush(connection.get());

  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection.get())) {
      const std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> owned(event, &std::free);
      if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE) continue;
      const auto* answer = reinterpret_cast<const xcb_client_message_event_t*>(event);
      if (answer->type == protocols && answer->data.data32[0] == ping &&
          answer->data.data32[1] == token && answer->data.data32[2] == window) {
        return 0;
      }
    }
    if (xcb_connection_has_error(connection.get()) != 0) {
      std::fprintf(stderr, "window_ping: the display closed the connection\n");
      return 2;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      std::fprintf(stderr, "window_ping: window %lu did not answer in %lu s\n", window, seconds);
      return 1;
    }
    pollfd display{xcb_get_file_descriptor(connection.get()), POLLIN, 0};
    ::poll(&display, 1, static_cast<int>(std::min<long long>(left, 1000)));
  }
}
