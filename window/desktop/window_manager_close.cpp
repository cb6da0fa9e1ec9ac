/*
 * Watches the application's native X11 events for a window manager's request to close one window,
 * and runs a callback in place of Qt's handling while a modal widget is active. The constructor
 * looks up the two atoms that identify such a request and installs the filter only if the second
 * was found; without XCB the filter passes everything on.
 */
#include "window/desktop/window_manager_close.h"

#include <QApplication>
#include <QWidget>
#include <utility>

#ifdef KORVEL_HAVE_XCB
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#endif

namespace window {

#ifdef KORVEL_HAVE_XCB
namespace {

// Looks a name up without creating it, so 0 means that the server does not know the atom or that
// the request failed.
quint32 InternAtom(xcb_connection_t* connection, const char* name) {
  const xcb_intern_atom_cookie_t cookie =
      xcb_intern_atom(connection, 1, static_cast<quint16>(std::strlen(name)), name);
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
  if (reply == nullptr) return 0;
  const quint32 atom = reply->atom;
  std::free(reply);
  return atom;
}

}  // namespace
#endif

WindowManagerClose::WindowManagerClose(const QWidget& window,
                                       std::function<void()> on_close_while_blocked)
    : window_(window), on_close_while_blocked_(std::move(on_close_while_blocked)) {
#ifdef KORVEL_HAVE_XCB
  auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
  if (x11 != nullptr && x11->connection() != nullptr) {
    protocols_atom_ = InternAtom(x11->connection(), "WM_PROTOCOLS");
    delete_window_atom_ = InternAtom(x11->connection(), "WM_DELETE_WINDOW");
  }
#endif
  if (delete_window_atom_ != 0) qApp->installNativeEventFilter(this);
}

WindowManagerClose::~WindowManagerClose() {
  // The atom is set only in the constructor, so this test matches the one that installed the
  // filter.
  if (delete_window_atom_ != 0) qApp->removeNativeEventFilter(this);
}

bool WindowManagerClose::nativeEventFilter(const QByteArray& event_type, void* message, qintptr*) {
#ifdef KORVEL_HAVE_XCB
  if (event_type != "xcb_generic_event_t") return false;
  const auto* event = static_cast<const xcb_generic_event_t*>(message);
  // The top bit only marks an event sent by another client, so it is masked off before comparing.
  if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE) return false;
  const auto* client = static_cast<const xcb_client_message_event_t*>(message);
  const bool close_request = client->format == 32 && client->type == protocols_atom_ &&
                             client->data.data32[0] == delete_window_atom_;
  if (!close_request || client->window != window_.winId()) return false;
  // Unblocked, Qt turns the request into an ordinary close.
  if (QApplication::activeModalWidget() == nullptr) return false;
  on_close_while_blocked_();
  // True ends the event's handling here, so Qt does not process the request as well.
  return true;
#else
  (void)event_type;
  (void)message;
  return false;
#endif
}

}  // namespace window
