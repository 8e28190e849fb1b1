/*
 * Finding a shown top-level window by its title on an X display, for the
 * small X clients of the end-to-end tests.
 */
#ifndef QV_E2E_WINDOW_LOOKUP_H
#define QV_E2E_WINDOW_LOOKUP_H

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

/* Windows come and go while the tree is walked: a window that vanished
 * between listing and asking is simply not the one looked for. */
static int ignore_x_errors(Display *dpy, XErrorEvent *error) {
  (void)dpy;
  (void)error;
  return 0;
}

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

/* Waits at most `seconds` for a shown window with this title; 0 when none came. */
static Window wait_for_window(Display *dpy, const char *title, int seconds) {
  time_t deadline = time(NULL) + seconds;
  Window w = 0;
  XSetErrorHandler(ignore_x_errors);
  while (!(w = find_window(dpy, title))) {
    if (time(NULL) > deadline) return 0;
    usleep(100 * 1000);
  }
  return w;
}

#endif
