// The script every window's top-level page of the application gets before
// its own scripts run.
#include "shell/shell.h"

namespace qv::shell {

namespace {

// invoke stores its promise in pending under a fresh id before posting the call, and __deliver
// removes it when the reply with that id arrives, so a second reply finds nothing. Ids start at 1
// and are shared by calls and channels; posts under id 0 therefore match no promise. Arguments
// that cannot be turned into JSON reject the promise at once and leave no entry. Events go to a
// copy of the listener set, so a listener may remove itself while being called. Scrolls at 0 and
// 200 ms report activity once, and its end at 450 ms.
constexpr const char* kScript = R"JS(
(function () {
  'use strict';
  if (window.top !== window || location.origin !== '@ORIGIN@') return;
  var handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.quorvelant;
  if (!handler) return;
  var token = '@TOKEN@';
  var label = '@LABEL@';
  var nextId = 1;
  var pending = new Map();
  var channels = new Map();
  var listeners = new Map();
  // The book last named to a page made ahead of time, until the page takes it.
  var preparedBook = null;

  function post(id, cmd, args) {
    handler.postMessage(JSON.stringify({ token: token, id: id, cmd: cmd, args: args }));
  }

  var internals = {
    get windowLabel() { return label; },
    expectWindow: function (view) {
      post(0, '@EXPECT_WINDOW@', { view: String(view) });
    },
    keepPlace: function (place) {
      post(0, '@KEEP_PLACE@', { place: String(place) });
    },
    takePreparedBook: function () {
      var book = preparedBook;
      preparedBook = null;
      return book;
    },
    invoke: function (cmd, args) {
      return new Promise(function (resolve, reject) {
        var id = nextId++;
        pending.set(id, { resolve: resolve, reject: reject });
        try {
          post(id, String(cmd), args === undefined ? {} : JSON.parse(JSON.stringify(args)));
        } catch (e) {
          pending.delete(id);
          reject(e instanceof Error ? e.message : String(e));
        }
      });
    },
    channel: function (onMessage) {
      var id = nextId++;
      channels.set(id, onMessage);
      return id;
    },
    dropChannel: function (id) {
      channels.delete(id);
    },
    listen: function (event, handler) {
      var set = listeners.get(event);
      if (!set) {
        set = new Set();
        listeners.set(event, set);
      }
      var entry = function (e) { handler(e); };
      set.add(entry);
      return function () { set.delete(entry); };
    },
    __deliver: function (m) {
      if (m.kind === 'reply') {
        var p = pending.get(m.id);
        if (!p) return;
        pending.delete(m.id);
        if (m.ok) p.resolve(m.value); else p.reject(m.value);
      } else if (m.kind === 'channel') {
        var cb = channels.get(m.id);
        if (cb) cb(m.message);
      } else if (m.kind === 'event') {
        var set = listeners.get(m.event);
        if (!set) return;
        Array.from(set).forEach(function (fn) {
          try { fn({ event: m.event, payload: m.payload, windowLabel: m.windowLabel }); }
          catch (e) { console.error(e); }
        });
      } else if (m.kind === 'adopt') {
        // A page made ahead of time, taken over by a new window: it becomes
        // that window's page, at that window's address.
        label = m.label;
        history.replaceState(history.state, '', m.url);
        window.dispatchEvent(new Event('quorvelant:adopted'));
      } else if (m.kind === 'prepare') {
        // A page made ahead of time: the book the next window will likely show.
        // The page's load can be reported finished before its own scripts
        // have run, so the book is also kept until the page takes it.
        preparedBook = m.bookPath;
        window.dispatchEvent(new CustomEvent('quorvelant:prepare', { detail: { bookPath: m.bookPath } }));
      }
    }
  };
  Object.freeze(internals);
  Object.defineProperty(window, '__QUORVELANT_INTERNALS__', { value: internals });

  // The shell makes a page ahead of time only while the user does nothing in
  // any window (making one stalls every page a moment): told when the user
  // starts scrolling, clicking or typing in this page, and once they have
  // done nothing in it for a quarter of a second. Scroll events do not
  // bubble: caught on their way down, from any element.
  var active = false;
  var quietTimer = 0;
  function acted() {
    if (!active) {
      active = true;
      post(0, '@USER_ACTIVE@', { active: true });
    }
    clearTimeout(quietTimer);
    quietTimer = setTimeout(function () {
      active = false;
      post(0, '@USER_ACTIVE@', { active: false });
    }, 250);
  }
  ['scroll', 'pointerdown', 'click', 'keydown'].forEach(function (type) {
    window.addEventListener(type, acted, { capture: true, passive: true });
  });

  // Opener: new-tab and modified clicks on web, mail and phone links (an
  // image map's areas and links inside pictures included) go to the system's
  // handler instead of this window.
  window.addEventListener('click', function (e) {
    if (e.defaultPrevented || e.button !== 0 || e.metaKey || e.altKey) return;
    var el = e.target;
    var link = el && el.closest ? el.closest('a, area') : null;
    if (!link) return;
    var href = link.getAttribute('href');
    if (href === null) href = link.getAttributeNS('http://www.w3.org/1999/xlink', 'href');
    if (!href) return;
    if (!(link.getAttribute('target') === '_blank' || e.ctrlKey || e.shiftKey)) return;
    var url;
    try { url = new URL(href, document.baseURI); } catch (err) { return; }
    if (['http:', 'https:', 'mailto:', 'tel:'].indexOf(url.protocol) < 0) return;
    e.preventDefault();
    internals.invoke('plugin:opener|open_url', { url: url.href }).catch(function (err) {
      console.error(err);
    });
  });

  // Dialogs: alert shows a native message box; confirm a native
  // confirmation box whose answer arrives asynchronously (a Promise).
  window.alert = function (message) {
    return internals.invoke('plugin:dialog|message', {
      message: message === undefined ? '' : String(message), kind: 'info'
    }).then(function () {});
  };
  window.confirm = function (message) {
    return internals.invoke('plugin:dialog|message', {
      message: message === undefined ? '' : String(message), kind: 'warning', buttons: 'OkCancel'
    }).then(function (answer) { return answer === true; });
  };
})();
)JS";

// Changes the string in place and goes on searching behind the text it just put in, so a
// replacement that contains the marker itself is not replaced again and the loop ends. The marker
// must not be empty: an empty string is found at every position, and the search would never run
// out.
void replace_all(std::string& s, const std::string& from, const std::string& to) {
  for (size_t pos = s.find(from); pos != std::string::npos; pos = s.find(from, pos + to.size())) {
    s.replace(pos, from.size(), to);
  }
}

}  // namespace

// Fills the markers of a fresh copy of the template, one pass per marker, so each window gets its
// own label and token while the template stays as it is. Every pass also scans the values put in
// by the passes before it. The label goes in last for that reason: marker text inside a label is
// left alone.
std::string bridge_page_script(const std::string& label, const std::string& token) {
  std::string script = kScript;
  // The script compares this with location.origin as a whole, so it must have that exact form,
  // without a trailing slash; otherwise the script returns at its start and the page gets no
  // bridge. Like the token, it lands unescaped between single quotes and must hold no quote,
  // backslash or line break.
  replace_all(script, "@ORIGIN@", kOrigin);
  replace_all(script, "@TOKEN@", token);
  // This marker stands in the script twice, for the start and the end of the user's activity, so
  // replacing only the first match would not do.
  replace_all(script, "@USER_ACTIVE@", kUserActiveMessage);
  replace_all(script, "@EXPECT_WINDOW@", kExpectWindowMessage);
  replace_all(script, "@KEEP_PLACE@", kKeepPlaceMessage);
  // The label is a JSON string literal, which is also valid JavaScript
  // between the quotes once its own quotes are dropped.
  std::string quoted = to_compact_json(Json(label));
  // The marker is matched together with its single quotes because the JSON literal brings its own
  // double quotes: for the label main the line becomes var label = "main". Quotes, backslashes and
  // line breaks in a label arrive escaped, so they cannot end the string early.
  replace_all(script, "'@LABEL@'", quoted);
  return script;
}

}  // namespace qv::shell
