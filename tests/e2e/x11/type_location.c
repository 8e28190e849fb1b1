/*
 * Types a location into a file chooser the way a user does: waits (at most
 * the given seconds) for a shown window with the given title on the display
 * of $DISPLAY, gives it the keyboard focus, presses Ctrl+L, types the text
 * and presses Enter, as real key events through the XTEST extension.
 *
 *   type-location TITLE SECONDS TEXT
 *
 * Exit status 0 once the keys are sent, 1 when no such window appeared or a
 * character of TEXT has no key.
 */
#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <stdio.h>
#include <stdlib.h>

#include "window_lookup.h"

static void pause_ms(int ms) { usleep((useconds_t)ms * 1000); }

static void press(Display *dpy, KeyCode code, Bool down) {
  XTestFakeKeyEvent(dpy, code, down, CurrentTime);
  XFlush(dpy);
  pause_ms(15);
}

/* Presses a key symbol, with Shift when it sits on the shifted level of its
 * key, and optionally with Control. */
static int tap(Display *dpy, KeySym sym, Bool control) {
  KeyCode code = XKeysymToKeycode(dpy, sym);
  if (!code) return 0;
  Bool shift = XkbKeycodeToKeysym(dpy, code, 0, 0) != sym && XkbKeycodeToKeysym(dpy, code, 0, 1) == sym;
  KeyCode shift_code = XKeysymToKeycode(dpy, XK_Shift_L);
  KeyCode control_code = XKeysymToKeycode(dpy, XK_Control_L);
  if (control) press(dpy, control_code, True);
  if (shift) press(dpy, shift_code, True);
  press(dpy, code, True);
  press(dpy, code, False);
  if (shift) press(dpy, shift_code, False);
  if (control) press(dpy, control_code, False);
  return 1;
}

int main(int argc, char **argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: type-location TITLE SECONDS TEXT\n");
    return 2;
  }
  Display *dpy = XOpenDisplay(NULL);
  if (!dpy) {
    fprintf(stderr, "type-location: cannot open display\n");
    return 1;
  }
  int event_base, error_base, major, minor;
  if (!XTestQueryExtension(dpy, &event_base, &error_base, &major, &minor)) {
    fprintf(stderr, "type-location: the display has no XTEST extension\n");
    return 1;
  }
  Window w = wait_for_window(dpy, argv[1], atoi(argv[2]));
  if (!w) {
    fprintf(stderr, "type-location: no window titled %s\n", argv[1]);
    return 1;
  }
  /* The dialog fills its views after it is mapped; keys sent earlier can be
   * taken by a view that is about to be replaced. */
  pause_ms(800);
  XRaiseWindow(dpy, w);
  XSetInputFocus(dpy, w, RevertToParent, CurrentTime);
  XSync(dpy, False);
  pause_ms(300);
  tap(dpy, XK_l, True);
  pause_ms(300);
  for (const unsigned char *c = (const unsigned char *)argv[3]; *c; ++c) {
    if (*c < 0x20 || *c > 0x7e || !tap(dpy, (KeySym)*c, False)) {
      fprintf(stderr, "type-location: no key for character 0x%02x\n", *c);
      return 1;
    }
  }
  /* The entry may have completed the text inline, the completion selected:
   * Delete drops it (and nothing when there is none). */
  pause_ms(300);
  tap(dpy, XK_Delete, False);
  pause_ms(100);
  tap(dpy, XK_Return, False);
  XSync(dpy, False);
  XCloseDisplay(dpy);
  return 0;
}
