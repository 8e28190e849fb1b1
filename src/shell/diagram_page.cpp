// The diagram page: a hidden page, in a web process of its own, that draws
// the diagrams every window shows.
//
// Laying a diagram out takes the diagram library tasks of a few hundred
// milliseconds that cannot be cut shorter (the first one also runs the
// library's code). Every window's page shares one web process and the one
// thread its scripts run on, so in a window's own page such a task stopped the
// frames of every window, and the chapter just opened stood still while its
// first diagram was drawn. A window now asks the shell for a diagram; the
// shell hands the asks to this page one at a time and answers each with the
// picture, or with why it cannot be drawn. The page is made at the first ask,
// or before it when a page says it shows a book with diagrams (none in a
// session without them), and closed soon after the last page that asked or
// said so has closed, which gives its memory back. While it cannot serve (it
// failed to start or stopped answering too often), an ask is refused and the
// window draws the diagram itself, as before.
#include <algorithm>
#include <cstdio>
#include <utility>

#include "shell/shell.h"

namespace qv::shell {

namespace {

// How long the page may take to load, and to answer one ask once it has it;
// past that it is taken for stuck and made again (the ask it held is
// answered as a diagram that could not be drawn).
constexpr guint kDiagramPageLoadWithinMs = 30000;
constexpr guint kDiagramAnswerWithinMs = 30000;
// How long after its last answer the page is looked at again: it is closed
// once no page that asked for a diagram is still open (a chapter read for
// minutes keeps it for the next chapter's diagrams).
constexpr guint kDiagramPageIdleMs = 60000;
// How long after a window closed the page is looked at again: its memory and
// its process go soon after the last page that asked, or said it would, has
// closed, not a minute later.
constexpr guint kDiagramPageAfterCloseMs = 2000;
// How long every window must have been quiet (no scrolling, clicking or
// typing) before a diagram page that a page said it would need is made: its
// process starting takes the machine's time from the frames of a user who
// acts, as one who opens a reader and scrolls at once does.
constexpr guint kDiagramPageAheadQuietMs = 1000;
// After this many failures the windows draw their diagrams themselves.
constexpr int kDiagramPageFailuresAtMost = 3;
constexpr const char* kDiagramPageUrl = "/diagrams.html";
constexpr const char* kDiagramPageLabel = "diagrams";
constexpr const char* kDiagramPageUnavailable = "no diagram page";

}  // namespace

void Shell::ask_diagram(const std::shared_ptr<PageLink>& page, int64_t id, Json args) {
  if (!args.is_object() || !args.contains("text") || !args["text"].is_string()) {
    page->deliver_reply(id, false, Json("invalid args `text` for a diagram: expected a string"));
    return;
  }
  if (diagram_idle_timer_) g_source_remove(std::exchange(diagram_idle_timer_, 0));
  keep_diagram_asker(page);
  diagram_asks_.push_back(DiagramAsk{++next_diagram_ask_, page, id, std::move(args)});
  send_next_diagram();
}

void Shell::keep_diagram_asker(const std::shared_ptr<PageLink>& page) {
  if (std::none_of(diagram_askers_.begin(), diagram_askers_.end(),
                   [&](const std::weak_ptr<PageLink>& asker) { return asker.lock() == page; })) {
    diagram_askers_.push_back(page);
  }
}

void Shell::expect_diagrams(const std::shared_ptr<PageLink>& page) {
  // Made at the first ask, the page and its process start while the chapter
  // that holds the diagram opens, and the diagram shows seconds later. A page
  // that shows a book with diagrams says so once it has drawn it: the
  // diagram page is made once the user has left every window alone a moment
  // (reading), and kept as long as that page is open (as for a page that
  // asked). An ask before then makes it at once.
  if (quitting_ || diagram_failures_ >= kDiagramPageFailuresAtMost) return;
  keep_diagram_asker(page);
  if (diagrams_) return;
  diagrams_expected_ = true;
  make_expected_diagram_page_when_quiet();
}

void Shell::make_expected_diagram_page_when_quiet() {
  if (!diagrams_expected_ || diagrams_ || user_acting()) return;
  // Each time the windows go quiet the wait starts again.
  if (diagram_ahead_timer_) g_source_remove(std::exchange(diagram_ahead_timer_, 0));
  start_timer(diagram_ahead_timer_, kDiagramPageAheadQuietMs, [](Shell& shell) {
    if (!shell.diagrams_expected_ || shell.diagrams_ || shell.user_acting()) return;
    shell.diagrams_expected_ = false;
    // Only for a page still open.
    if (shell.diagram_asker_open()) shell.make_diagram_page();
  });
}

void Shell::send_next_diagram() {
  // Asks of pages that have gone since (a closed window) are not drawn.
  while (!diagram_asks_.empty() && !diagram_sent_ && !diagram_asks_.front().page->alive()) {
    diagram_asks_.pop_front();
  }
  if (diagram_asks_.empty()) {
    if (diagrams_ && !diagram_idle_timer_) look_at_diagram_askers_in(kDiagramPageIdleMs);
    return;
  }
  if (!diagrams_) {
    if (!make_diagram_page()) {
      for (DiagramAsk& ask : diagram_asks_) {
        ask.page->deliver_reply(ask.id, false, Json(kDiagramPageUnavailable));
      }
      diagram_asks_.clear();
    }
    return;
  }
  if (!diagrams_ready_ || diagram_sent_ || !diagrams_->page) return;
  const DiagramAsk& ask = diagram_asks_.front();
  Json payload = ask.args;
  payload["ask"] = ask.serial;
  emit_to_page(*diagrams_->page, kDiagramAskEvent, payload);
  diagram_sent_ = true;
  start_timer(diagram_timeout_timer_, kDiagramAnswerWithinMs, [](Shell& shell) {
    if (!shell.diagram_sent_ || shell.diagram_asks_.empty()) return;
    std::fprintf(stderr, "[Quorvelant] the diagram page stopped answering\n");
    Json failed = Json::object();
    failed["error"] = "the diagram took too long to draw";
    shell.answer_diagram(shell.diagram_asks_.front().serial, failed);
    shell.drop_diagram_page(true);
  });
}

void Shell::look_at_diagram_askers_in(guint delay_ms) {
  if (diagram_idle_timer_) g_source_remove(std::exchange(diagram_idle_timer_, 0));
  start_timer(diagram_idle_timer_, delay_ms, [](Shell& shell) {
    if (!shell.diagram_asks_.empty()) return;
    if (!shell.diagram_asker_open()) {
      shell.drop_diagram_page(false);
    } else {
      shell.send_next_diagram();
    }
  });
}

bool Shell::diagram_asker_open() {
  std::erase_if(diagram_askers_, [](const std::weak_ptr<PageLink>& asker) {
    std::shared_ptr<PageLink> page = asker.lock();
    return !page || !page->alive();
  });
  return !diagram_askers_.empty();
}

void Shell::diagram_asker_may_be_gone() {
  if (diagrams_ && diagram_asks_.empty()) look_at_diagram_askers_in(kDiagramPageAfterCloseMs);
}

bool Shell::make_diagram_page() {
  if (diagrams_) return true;
  if (quitting_ || diagram_failures_ >= kDiagramPageFailuresAtMost) return false;
  diagrams_expected_ = false;
  if (diagram_ahead_timer_) g_source_remove(std::exchange(diagram_ahead_timer_, 0));
  WindowConfig config = context_.config.windows.front();
  config.label = kDiagramPageLabel;
  config.visible = false;
  try {
    diagrams_ = build_window(config, std::string(kOrigin) + kDiagramPageUrl, true);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "[Quorvelant] no diagram page: %s\n", e.what());
    diagram_failures_ = kDiagramPageFailuresAtMost;
    return false;
  }
  diagrams_ready_ = false;
  diagram_sent_ = false;
  start_timer(diagram_timeout_timer_, kDiagramPageLoadWithinMs, [](Shell& shell) {
    std::fprintf(stderr, "[Quorvelant] the diagram page did not load\n");
    shell.drop_diagram_page(true);
  });
  return true;
}

void Shell::answer_diagram(uint64_t ask, Json value) {
  if (!diagram_sent_ || diagram_asks_.empty() || diagram_asks_.front().serial != ask) return;
  DiagramAsk answered = std::move(diagram_asks_.front());
  diagram_asks_.pop_front();
  diagram_sent_ = false;
  if (diagram_timeout_timer_) g_source_remove(std::exchange(diagram_timeout_timer_, 0));
  answered.page->deliver_reply(answered.id, true, std::move(value));
}

void Shell::diagram_drawn(const std::shared_ptr<PageLink>& page, int64_t id, const Json& args) {
  page->deliver_reply(id, true, Json());
  if (!args.is_object()) return;
  // The page says so once it listens (its load can be reported finished
  // before its scripts have run).
  if (auto ready = args.find("ready"); ready != args.end() && ready->is_boolean()) {
    if (ready->get<bool>()) on_diagram_page_loaded();
    return;
  }
  auto ask = args.find("ask");
  if (ask == args.end() || !ask->is_number_unsigned()) return;
  Json value = Json::object();
  if (auto svg = args.find("svg"); svg != args.end() && svg->is_string()) {
    value["svg"] = *svg;
  } else if (auto error = args.find("error"); error != args.end() && error->is_string()) {
    value["error"] = *error;
  } else {
    return;
  }
  answer_diagram(ask->get<uint64_t>(), std::move(value));
  send_next_diagram();
}

void Shell::on_diagram_page_loaded() {
  if (!diagrams_ || !diagrams_->page) return;
  diagrams_ready_ = true;
  if (diagram_timeout_timer_) g_source_remove(std::exchange(diagram_timeout_timer_, 0));
  send_next_diagram();
}

void Shell::drop_diagram_page(bool failed) {
  if (diagram_timeout_timer_) g_source_remove(std::exchange(diagram_timeout_timer_, 0));
  if (diagram_idle_timer_) g_source_remove(std::exchange(diagram_idle_timer_, 0));
  if (failed) ++diagram_failures_;
  // The ask it was drawing when its process ended may be what ended it: that
  // one is answered as a diagram that cannot be drawn, never handed to a
  // window to draw in its own page.
  if (diagram_sent_ && !diagram_asks_.empty()) {
    Json failure = Json::object();
    failure["error"] = "the diagram page ended while drawing this diagram";
    answer_diagram(diagram_asks_.front().serial, std::move(failure));
  }
  diagram_sent_ = false;
  diagrams_ready_ = false;
  if (diagrams_) {
    // A page stuck in a task is not waited for.
    if (failed) webkit_web_view_terminate_web_process(diagrams_->view);
    // The window's destruction takes it over.
    gtk_widget_destroy(GTK_WIDGET(diagrams_->window));
  }
  // The asks still waiting go to the next page (or back to their windows).
  if (!quitting_) send_next_diagram();
}

}  // namespace qv::shell
