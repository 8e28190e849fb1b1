/*
 * Types a location into a file chooser the way a user does: waits (at most
 * the given seconds) for a shown window with the given title on the display
 * of $DISPLAY, gives it the keyboard focus, presses Ctrl+L, types the text
 * and presses Enter, as real key events through the XTEST extension. When
 * the dialog is still there a while after (keys sent while it was still
 * filling its views were lost), the location (an absolute path) is typed
 * again.
 *
 *   type-location TITLE SECONDS TEXT
 *
 * Exit status 0 once the dialog took the location and went, 1 when no such
 * window appeared, it never went, or a character of TEXT has no key.
 */
#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <stdio.h>
#include <stdlib.h>

#include "window_lookup.h"

/* Tries, and how long each waits for the dialog to go. */
#define ATTEMPTS 4
#define GONE_SECONDS 15

static void pause_ms(int ms) { usleep((useconds_t)ms * 1000); }

/* Waits at most `seconds` for the shown window with this title to go; 1 when it went. */
static int wait_for_window_gone(Display *dpy, const char *title, int seconds) {
  time_t deadline = time(NULL) + seconds;
  while (find_window(dpy, title)) {
    if (time(NULL) > deadline) return 0;
    pause_ms(100);
  }
  return 1;
}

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
  for (const unsigned char *c = (const unsigned char *)argv[3]; *c; ++c) {
    if (*c < 0x20 || *c > 0x7e || !XKeysymToKeycode(dpy, (KeySym)*c)) {
      fprintf(stderr, "type-location: no key for character 0x%02x\n", *c);
      return 1;
    }
  }
  for (int attempt = 1; attempt <= ATTEMPTS; ++attempt) {
    /* The dialog fills its views after it is mapped; keys sent earlier can
     * be taken by a view that is about to be replaced (then the dialog stays
     * and the location is typed again). */
    pause_ms(800);
    /* Keys go only to the dialog: one that went meanwhile took the last try. */
    if (!(w = find_window(dpy, argv[1]))) break;
    XRaiseWindow(dpy, w);
    XSetInputFocus(dpy, w, RevertToParent, CurrentTime);
    XSync(dpy, False);
    pause_ms(300);
    if (attempt == 1) {
      tap(dpy, XK_l, True);
      pause_ms(300);
    }
    /* Ctrl+L toggles the location entry, so a later try does not press it:
     * with the entry focused, Ctrl+A selects what an earlier try left there
     * and the text replaces it; elsewhere in the dialog, the "/" the text
     * starts with opens the entry. */
    tap(dpy, XK_a, True);
    for (const unsigned char *c = (const unsigned char *)argv[3]; *c; ++c) tap(dpy, (KeySym)*c, False);
    /* The entry may have completed the text inline, the completion selected:
     * Delete drops it (and nothing when there is none). */
    pause_ms(300);
    tap(dpy, XK_Delete, False);
    pause_ms(100);
    tap(dpy, XK_Return, False);
    XSync(dpy, False);
    if (wait_for_window_gone(dpy, argv[1], GONE_SECONDS)) break;
  }
  int gone = !find_window(dpy, argv[1]);
  if (!gone) fprintf(stderr, "type-location: the window titled %s stayed after %d tries\n", argv[1], ATTEMPTS);
  XCloseDisplay(dpy);
  return gone ? 0 : 1;
}
