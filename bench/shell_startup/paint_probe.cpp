// paint_probe <window title> <settle seconds> <program> [args...]
//
// Starts the program, waits for its top-level window with that title, and
// reports the time from exec to the first paint of the page: the first
// moment the window's centre pixel is neither the empty view's white nor
// black. After `settle` seconds it sums the proportional set size (PSS) of
// the program and every process it started, then ends them all. Prints
// "first_paint_ms=<n> pss_kib=<n>".
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dirent.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

Window find_window(Display* d, Window w, const std::string& title, int min_size) {
  char* name = nullptr;
  if (XFetchName(d, w, &name) && name) {
    bool match = title == name;
    XFree(name);
    XWindowAttributes a;
    if (match && XGetWindowAttributes(d, w, &a) && a.width >= min_size &&
        a.map_state == IsViewable) {
      return w;
    }
  }
  Window root, parent, *children = nullptr;
  unsigned n = 0;
  if (!XQueryTree(d, w, &root, &parent, &children, &n)) return 0;
  Window found = 0;
  for (unsigned i = 0; i < n && !found; ++i) found = find_window(d, children[i], title, min_size);
  if (children) XFree(children);
  return found;
}

std::vector<int> descendants(int pid) {
  std::vector<std::pair<int, int>> all;  // pid, ppid
  DIR* proc = opendir("/proc");
  while (dirent* e = readdir(proc)) {
    int p = std::atoi(e->d_name);
    if (p <= 0) continue;
    std::ifstream stat("/proc/" + std::to_string(p) + "/stat");
    std::string line;
    std::getline(stat, line);
    size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state;
    int ppid;
    rest >> state >> ppid;
    all.emplace_back(p, ppid);
  }
  closedir(proc);
  std::set<int> tree{pid};
  for (bool grew = true; grew;) {
    grew = false;
    for (auto [p, pp] : all) {
      if (tree.count(pp) && !tree.count(p)) {
        tree.insert(p);
        grew = true;
      }
    }
  }
  return {tree.begin(), tree.end()};
}

long pss_kib(int pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string line;
  while (std::getline(f, line)) {
    if (line.rfind("Pss:", 0) == 0) return std::atol(line.c_str() + 4);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: paint_probe <title> <settle seconds> <program> [args...]\n");
    return 2;
  }
  std::string title = argv[1];
  double settle = std::atof(argv[2]);
  // Windows come and go while the tree is walked; such errors are expected.
  XSetErrorHandler(+[](Display*, XErrorEvent*) { return 0; });
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "paint_probe: no display\n");
    return 1;
  }
  auto start = Clock::now();
  pid_t child = fork();
  if (child == 0) {
    setpgid(0, 0);
    execvp(argv[3], argv + 3);
    _exit(127);
  }
  Window w = 0;
  long paint_ms = -1;
  while (Clock::now() - start < std::chrono::seconds(30)) {
    if (!w) w = find_window(d, DefaultRootWindow(d), title, 100);
    if (w) {
      XWindowAttributes a;
      if (XGetWindowAttributes(d, w, &a)) {
        XImage* img = XGetImage(d, w, a.width / 2, a.height / 2, 1, 1, AllPlanes, ZPixmap);
        if (img) {
          unsigned long px = XGetPixel(img, 0, 0) & 0xffffff;
          XDestroyImage(img);
          if (px != 0xffffff && px != 0) {
            paint_ms =
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
            break;
          }
        }
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<long>(settle * 1000)));
  long total = 0;
  for (int p : descendants(child)) {
    long kib = pss_kib(p);
    total += kib;
    if (std::getenv("QV_PROBE_VERBOSE")) {
      std::ifstream comm("/proc/" + std::to_string(p) + "/comm");
      std::string name;
      std::getline(comm, name);
      std::fprintf(stderr, "  %-20s %6ld KiB\n", name.c_str(), kib);
    }
  }
  kill(-child, SIGTERM);
  for (int p : descendants(child)) kill(p, SIGTERM);
  int status = 0;
  waitpid(child, &status, 0);
  XCloseDisplay(d);
  if (paint_ms < 0) {
    std::fprintf(stderr, "paint_probe: no painted window titled %s\n", title.c_str());
    return 1;
  }
  std::printf("first_paint_ms=%ld pss_kib=%ld\n", paint_ms, total);
  return 0;
}
