#include "window/desktop/screen_centring.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QThread>
#include <QWidget>
#include <QWindow>

#ifdef KORVEL_HAVE_XCB
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#endif

namespace window {

namespace {

// A window manager that keeps moving the window back is not fought for ever.
constexpr int kMostPlacements = 5;

#ifdef KORVEL_HAVE_XCB
// The frame's widths asked of the window manager before a window maps, over
// the X11 connection (_NET_REQUEST_FRAME_EXTENTS). The answer comes as a
// property of the window; it is waited for a short while, as the window maps
// right after.
constexpr int kFrameAnswerWaitMs = 300;

xcb_atom_t Atom(xcb_connection_t* connection, const char* name) {
  const xcb_intern_atom_cookie_t cookie =
      xcb_intern_atom(connection, 0, static_cast<quint16>(std::strlen(name)), name);
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
  if (reply == nullptr) return XCB_ATOM_NONE;
  const xcb_atom_t atom = reply->atom;
  std::free(reply);
  return atom;
}

xcb_connection_t* X11Connection() {
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  return x11 == nullptr ? nullptr : x11->connection();
}

std::optional<QMargins> FrameExtents(xcb_connection_t* connection, xcb_window_t window,
                                     xcb_atom_t extents) {
  const xcb_get_property_cookie_t cookie =
      xcb_get_property(connection, 0, window, extents, XCB_ATOM_CARDINAL, 0, 4);
  xcb_get_property_reply_t* reply = xcb_get_property_reply(connection, cookie, nullptr);
  if (reply == nullptr) return std::nullopt;
  std::optional<QMargins> frame;
  if (reply->format == 32 && xcb_get_property_value_length(reply) == 16) {
    const auto* widths = static_cast<const quint32*>(xcb_get_property_value(reply));
    // Left, right, top, bottom; a frame is never wider than a screen.
    const auto width = [&](int i) { return static_cast<int>(std::min<quint32>(widths[i], 4096)); };
    frame = QMargins(width(0), width(2), width(1), width(3));
  }
  std::free(reply);
  return frame;
}

bool WindowManagerOffers(xcb_connection_t* connection, xcb_window_t root, xcb_atom_t supported,
                         xcb_atom_t wanted) {
  const xcb_get_property_cookie_t cookie =
      xcb_get_property(connection, 0, root, supported, XCB_ATOM_ATOM, 0, 1024);
  xcb_get_property_reply_t* reply = xcb_get_property_reply(connection, cookie, nullptr);
  if (reply == nullptr) return false;
  bool offered = false;
  if (reply->format == 32) {
    const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
    const int count = xcb_get_property_value_length(reply) / 4;
    for (int i = 0; i < count && !offered; ++i) offered = atoms[i] == wanted;
  }
  std::free(reply);
  return offered;
}

// The frame the window manager will give `window`, or nothing when there is
// no window manager that says.
std::optional<QMargins> AskFrameBeforeMap(xcb_window_t window) {
  xcb_connection_t* connection = X11Connection();
  if (connection == nullptr || window == XCB_WINDOW_NONE) return std::nullopt;
  const xcb_get_geometry_cookie_t geometry_cookie = xcb_get_geometry(connection, window);
  xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(connection, geometry_cookie, nullptr);
  if (geometry == nullptr) return std::nullopt;
  const xcb_window_t root = geometry->root;
  std::free(geometry);
  const xcb_atom_t request = Atom(connection, "_NET_REQUEST_FRAME_EXTENTS");
  const xcb_atom_t extents = Atom(connection, "_NET_FRAME_EXTENTS");
  if (request == XCB_ATOM_NONE || extents == XCB_ATOM_NONE ||
      !WindowManagerOffers(connection, root, Atom(connection, "_NET_SUPPORTED"), request)) {
    return std::nullopt;
  }
  if (auto known = FrameExtents(connection, window, extents)) return known;
  xcb_client_message_event_t message{};
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.window = window;
  message.type = request;
  xcb_send_event(connection, 0, root,
                 XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                 reinterpret_cast<const char*>(&message));
  xcb_flush(connection);
  QElapsedTimer waited;
  waited.start();
  while (!waited.hasExpired(kFrameAnswerWaitMs)) {
    if (auto answered = FrameExtents(connection, window, extents)) return answered;
    QThread::msleep(2);
  }
  return std::nullopt;
}

// The frame as the window manager now says, once the window is framed.
std::optional<QMargins> FrameNow(xcb_window_t window) {
  xcb_connection_t* connection = X11Connection();
  if (connection == nullptr) return std::nullopt;
  return FrameExtents(connection, window, Atom(connection, "_NET_FRAME_EXTENTS"));
}
#endif

}  // namespace

ScreenCentring::ScreenCentring(QWidget& window) : QObject(&window), window_(window) {
  window.installEventFilter(this);
}

bool ScreenCentring::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::Show:
      // Before the window maps: its place is decided now, with the frame the
      // window manager is going to give it.
      if (watched != &window_) break;
      showing_ = true;
      exposed_ = false;
      placements_ = 0;
      if (QWindow* handle = window_.windowHandle()) handle->installEventFilter(this);
#ifdef KORVEL_HAVE_XCB
      frame_before_map_ = AskFrameBeforeMap(static_cast<xcb_window_t>(window_.winId()));
#endif
      Place();
      break;
    case QEvent::Hide:
      if (watched == &window_) showing_ = false;
      break;
    case QEvent::Resize:
      // A message box takes its final size while it is being shown.
      if (watched == &window_ && showing_) Place();
      break;
    case QEvent::Expose:
      if (showing_ && watched == window_.windowHandle() && window_.windowHandle()->isExposed()) {
        exposed_ = true;
        CheckPlace();
      }
      break;
    case QEvent::Move:
      if (showing_) CheckPlace();
      break;
    default:
      break;
  }
  return false;
}

std::optional<QMargins> ScreenCentring::Frame() const {
#ifdef KORVEL_HAVE_XCB
  if (X11Connection() != nullptr) {
    if (auto now = FrameNow(static_cast<xcb_window_t>(window_.winId()))) return now;
    if (frame_before_map_) return frame_before_map_;
  }
#endif
  const QRect frame = window_.frameGeometry();
  const QRect client = window_.geometry();
  if (frame.size() == client.size()) return std::nullopt;
  return QMargins(client.left() - frame.left(), client.top() - frame.top(),
                  frame.right() - client.right(), frame.bottom() - client.bottom());
}

std::optional<QPoint> ScreenCentring::Target() const {
  const QScreen* shown_on = window_.screen();
  if (shown_on == nullptr) return std::nullopt;
  const QMargins frame = Frame().value_or(QMargins());
  QRect whole(QPoint(0, 0), window_.size().grownBy(frame));
  whole.moveCenter(shown_on->geometry().center());
  return whole.topLeft() + QPoint(frame.left(), frame.top());
}

void ScreenCentring::Place() {
  const std::optional<QPoint> target = Target();
  if (!target || *target == window_.geometry().topLeft()) return;
  ++placements_;
  // The client area's place: the frame goes round it wherever the window
  // manager puts its edges.
  window_.setGeometry(QRect(*target, window_.size()));
}

void ScreenCentring::CheckPlace() {
  // Once the window shows where it belongs, it is left to the operator.
  const std::optional<QPoint> target = Target();
  if (!target) return;
  if (*target == window_.geometry().topLeft()) {
    if (exposed_ && Frame()) showing_ = false;
    return;
  }
  if (placements_ < kMostPlacements) Place();
}

}  // namespace window
