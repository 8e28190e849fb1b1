/*
 * Asks a top-level window to close the way a window manager does: waits (at
 * most the given seconds) for a window with the given title on the display
 * of $DISPLAY, then sends it WM_DELETE_WINDOW.
 *
 *   close-window TITLE SECONDS
 *
 * Exit status 0 once the request is sent, 1 when no such window appeared.
 */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

/* A shown window with this title (toolkits keep hidden helper windows with
 * the same title). */
static int has_title(Display *dpy, Window w, Atom net_wm_name, Atom utf8, const char *title) {
  XWindowAttributes attrs;
  if (!XGetWindowAttributes(dpy, w, &attrs) || attrs.map_state != IsViewable) return 0;
  Atom type;
  int format;
  unsigned long count, rest;
  unsigned char *data = NULL;
  int found = 0;
  if (XGetWindowProperty(dpy, w, net_wm_name, 0, 1024, False, utf8, &type, &format, &count, &rest,
                         &data) == Success &&
      data) {
    found = strcmp((const char *)data, title) == 0;
    XFree(data);
  }
  return found;
}

/* The client window with this title, searched among the root's children and
 * their children (a reparenting window manager puts a frame in between). */
static Window find_window(Display *dpy, const char *title) {
  Atom net_wm_name = XInternAtom(dpy, "_NET_WM_NAME", False);
  Atom utf8 = XInternAtom(dpy, "UTF8_STRING", False);
  Window root_ret, parent, *top = NULL;
  unsigned int n = 0;
  Window result = 0;
  if (!XQueryTree(dpy, DefaultRootWindow(dpy), &root_ret, &parent, &top, &n)) return 0;
  for (unsigned int i = 0; i < n && !result; ++i) {
    if (has_title(dpy, top[i], net_wm_name, utf8, title)) {
      result = top[i];
      break;
    }
    Window *kids = NULL;
    unsigned int k = 0;
    if (XQueryTree(dpy, top[i], &root_ret, &parent, &kids, &k)) {
      for (unsigned int j = 0; j < k && !result; ++j) {
        if (has_title(dpy, kids[j], net_wm_name, utf8, title)) result = kids[j];
      }
      if (kids) XFree(kids);
    }
  }
  if (top) XFree(top);
  return result;
}

int main(int argc, char **argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: close-window TITLE SECONDS\n");
    return 2;
  }
  Display *dpy = XOpenDisplay(NULL);
  if (!dpy) {
    fprintf(stderr, "close-window: cannot open display\n");
    return 1;
  }
  time_t deadline = time(NULL) + atoi(argv[2]);
  Window w = 0;
  while (!(w = find_window(dpy, argv[1]))) {
    if (time(NULL) > deadline) {
      fprintf(stderr, "close-window: no window titled %s\n", argv[1]);
      return 1;
    }
    usleep(100 * 1000);
  }
  XEvent ev;
  memset(&ev, 0, sizeof ev);
  ev.xclient.type = ClientMessage;
  ev.xclient.window = w;
  ev.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = (long)XInternAtom(dpy, "WM_DELETE_WINDOW", False);
  ev.xclient.data.l[1] = CurrentTime;
  XSendEvent(dpy, w, False, NoEventMask, &ev);
  XFlush(dpy);
  XCloseDisplay(dpy);
  return 0;
}
