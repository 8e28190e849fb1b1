/*
 * Asks a top-level window to close the way a window manager does: waits (at
 * most the given seconds) for a window with the given title on the display
 * of $DISPLAY, then sends it WM_DELETE_WINDOW.
 *
 *   close-window TITLE SECONDS
 *
 * Exit status 0 once the request is sent, 1 when no such window appeared.
 */
#include <stdio.h>
#include <stdlib.h>

#include "window_lookup.h"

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
  Window w = wait_for_window(dpy, argv[1], atoi(argv[2]));
  if (!w) {
    fprintf(stderr, "close-window: no window titled %s\n", argv[1]);
    return 1;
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
