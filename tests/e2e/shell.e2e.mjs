// The desktop shell end to end: main window, bridge, windows by label,
// events between windows, permissions, the asset scheme's fallbacks, the
// bridge's refusal of foreign pages and the pages' refusal of frames.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync, readdirSync } from 'node:fs';
import { extname, join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';
import {
  ORIGIN,
  bridgeCall,
  screenshot,
  sleep,
  startForeignServer,
  startSession,
  switchToLabel,
  switchToNewLabel,
  waitFor,
  waitForApp,
  windowHandles,
} from './support.mjs';

/**
 * The web processes of this suite's application: the children named
 * WebKitWebProcess of the application's process (found by the suite's own
 * data folder in its environment).
 */
function webProcessCount() {
  const read = (path) => {
    try {
      return readFileSync(path, 'utf8');
    } catch {
      return '';
    }
  };
  const pids = readdirSync('/proc').filter((name) => /^\d+$/.test(name));
  const marker = `\0XDG_DATA_HOME=${process.env.XDG_DATA_HOME}\0`;
  const app = pids.find((pid) => read(`/proc/${pid}/comm`).trim() === 'quorvelant' && `\0${read(`/proc/${pid}/environ`)}`.includes(marker));
  if (!app) return 0;
  // "pid (comm) state ppid …"; the name is cut to 15 characters.
  return pids.filter((pid) => {
    const stat = read(`/proc/${pid}/stat`);
    const close = stat.lastIndexOf(')');
    return stat.slice(stat.indexOf('(') + 1, close).startsWith('WebKitWebProces') && stat.slice(close + 2).split(' ')[1] === app;
  }).length;
}

describe('desktop shell', () => {
  let driver;
  let mainHandle;
  const labelOf = () => driver.executeScript('return window.__QUORVELANT_INTERNALS__?.windowLabel ?? null');
  /** The hidden page made ahead of time, once it has loaded; else null. */
  const sparePage = async () => {
    for (const handle of await driver.getAllWindowHandles()) {
      await driver.switchTo().window(handle);
      const label = await labelOf();
      if (typeof label === 'string' && label.startsWith('spare-')) return { handle, label };
    }
    return null;
  };

  before(async () => {
    driver = await startSession();
    mainHandle = await driver.getWindowHandle();
    await waitForApp(driver);
  });

  after(async () => {
    if (driver) await driver.quit();
  });

  it('opens the main window titled Quorvelant at 1280x800 on the entry page', async () => {
    const url = await driver.getCurrentUrl();
    assert.equal(url, `${ORIGIN}/index.html`);
    assert.equal((await bridgeCall(driver, 'plugin:window|title')).value, 'Quorvelant');
    assert.deepEqual((await bridgeCall(driver, 'plugin:window|inner_size')).value, {
      width: 1280,
      height: 800,
    });
    assert.equal((await bridgeCall(driver, 'plugin:window|is_visible')).value, true);
    assert.deepEqual((await bridgeCall(driver, 'plugin:window|get_all_windows')).value, ['main']);
    assert.equal((await bridgeCall(driver, 'plugin:app|version')).value, '1.0.0');
    await screenshot(driver, 'main-window');
  });

  it("names in its pages' font list only the families this machine has, in the list's order", async () => {
    const whole = ['-apple-system', 'BlinkMacSystemFont', 'Segoe UI', 'Roboto', 'Helvetica Neue', 'PingFang SC', 'Microsoft YaHei', 'sans-serif'];
    const given = (await driver.executeScript("return getComputedStyle(document.documentElement).getPropertyValue('--qv-font-ui')"))
      .split(',')
      .map((name) => name.trim().replace(/^['"]|['"]$/g, ''));
    assert.deepEqual(given, whole.filter((name) => given.includes(name)), given.join(', '));
    assert.equal(given[0], '-apple-system');
    assert.equal(given.at(-1), 'sans-serif');
    // A family left out is not installed (fontconfig lists no font of it).
    for (const name of whole.filter((n) => !given.includes(n))) {
      assert.equal(execFileSync('fc-list', [name, 'family'], { encoding: 'utf8' }).trim(), '', name);
    }
    const used = await driver.executeScript('return getComputedStyle(document.body).fontFamily');
    assert.equal(used.replace(/"/g, "'"), given.map((n) => (n.includes(' ') ? `'${n}'` : n)).join(', '));
  });

  it('keeps the main window at least 960x640', async () => {
    await driver.manage().window().setRect({ width: 500, height: 400 });
    // The window leaves 1280x800 for the least size it allows (or, wrongly, the size asked for).
    const small = await waitFor('the window to be resized', async () => {
      const size = (await bridgeCall(driver, 'plugin:window|inner_size')).value;
      return size.width !== 1280 || size.height !== 800 ? size : null;
    });
    assert.ok(small.width >= 960 && small.height >= 640, JSON.stringify(small));
    await driver.manage().window().setRect({ width: 1280, height: 800 });
  });

  it('carries commands through the bridge and answers unknown names', async () => {
    assert.deepEqual(await bridgeCall(driver, 'no_such_command', { a: 1 }), {
      ok: false,
      value: 'Command no_such_command not found',
    });
    const info = await bridgeCall(driver, 'get_data_directory_info');
    assert.equal(info.ok, true, JSON.stringify(info));
    assert.match(JSON.stringify(info.value), new RegExp(process.env.XDG_DATA_HOME.replace(/[/.]/g, '\\$&')));
    assert.deepEqual(await bridgeCall(driver, 'plugin:http|nothing'), {
      ok: false,
      value: 'Command plugin:http|nothing not allowed by ACL',
    });
  });

  it('refuses operations that no window is granted', async () => {
    for (const op of ['plugin:window|close', 'plugin:window|unminimize', 'plugin:updater|check']) {
      assert.deepEqual(await bridgeCall(driver, op), {
        ok: false,
        value: `Command ${op} not allowed by ACL`,
      });
    }
    // The window is still there.
    assert.deepEqual((await bridgeCall(driver, 'plugin:window|get_all_windows')).value, ['main']);
    // The opener's scope.
    assert.deepEqual(await bridgeCall(driver, 'plugin:opener|open_url', { url: 'file:///etc/passwd' }), {
      ok: false,
      value: 'Not allowed to open url file:///etc/passwd',
    });
    assert.deepEqual(await bridgeCall(driver, 'plugin:opener|open_path', { path: '/etc/passwd' }), {
      ok: false,
      value: 'Not allowed to open path /etc/passwd',
    });
    // Windows load only the application's own pages.
    const foreignWindow = await bridgeCall(driver, 'plugin:webview|create_webview_window', {
      label: 'reader-foreign',
      options: { url: 'http://127.0.0.1:9/' },
    });
    assert.equal(foreignWindow.ok, false);
    assert.deepEqual((await bridgeCall(driver, 'plugin:window|get_all_windows')).value, ['main']);
  });

  it('opens a second window by label that receives events broadcast from the first', async () => {
    const created = await bridgeCall(driver, 'plugin:webview|create_webview_window', {
      label: 'reader-e2e',
      options: {
        url: 'index.html?view=reader&bookId=e2e',
        title: 'E2E — Quorvelant',
        width: 1000,
        height: 700,
        minWidth: 960,
        minHeight: 640,
        center: true,
      },
    });
    assert.deepEqual(created, { ok: true, value: { label: 'reader-e2e' } });
    const again = await bridgeCall(driver, 'plugin:webview|create_webview_window', {
      label: 'reader-e2e',
      options: { url: 'index.html' },
    });
    assert.equal(again.ok, false);
    assert.match(again.value, /reader-e2e/);

    await driver.wait(async () => (await windowHandles(driver)).length === 2, 10000);
    const labels = (await bridgeCall(driver, 'plugin:window|get_all_windows')).value;
    assert.deepEqual([...labels].sort(), ['main', 'reader-e2e']);

    // Subscribe in the second window.
    await driver.wait(async () => {
      try {
        await switchToLabel(driver, 'reader-e2e');
        return true;
      } catch {
        return false;
      }
    }, 10000);
    await waitForApp(driver);
    assert.match(await driver.getCurrentUrl(), /view=reader&bookId=e2e$/);
    await driver.executeScript(`
      window.__got = [];
      window.__QUORVELANT_INTERNALS__.listen('e2e:ping', (e) => window.__got.push(e));`);
    const closeHere = await bridgeCall(driver, 'plugin:window|close');
    assert.equal(closeHere.value, 'Command plugin:window|close not allowed by ACL');
    await screenshot(driver, 'second-window');

    // Broadcast from the main window.
    await driver.switchTo().window(mainHandle);
    const sent = await bridgeCall(driver, 'plugin:event|emit', {
      event: 'e2e:ping',
      payload: { n: 1, text: '你好' },
    });
    assert.equal(sent.ok, true);

    await switchToLabel(driver, 'reader-e2e');
    await driver.wait(async () => (await driver.executeScript('return window.__got.length')) > 0, 5000);
    assert.deepEqual(await driver.executeScript('return window.__got'), [
      { event: 'e2e:ping', payload: { n: 1, text: '你好' }, windowLabel: 'main' },
    ]);

    // Showing and focusing another window by label.
    assert.equal((await bridgeCall(driver, 'plugin:window|show', { label: 'main' })).ok, true);
    assert.equal((await bridgeCall(driver, 'plugin:window|set_focus', { label: 'main' })).ok, true);
    await driver.switchTo().window(mainHandle);
  });

  it('makes a hidden reader page once the main window asks for a book, and gives it to the next reader window under its own label and address, loaded or still loading', async () => {
    // The address the page was loaded at: a page made ahead of time keeps its own in its navigation entry.
    const loadedAt = () => driver.executeScript("return performance.getEntriesByType('navigation')[0]?.name ?? ''");
    // None while no book was asked for (the session has run for seconds).
    assert.equal(await sparePage(), null);
    await driver.switchTo().window(mainHandle);
    await bridgeCall(driver, 'load_book_command', { bookPath: '/nowhere' });
    // A reader window asked for at once (the page is made once the workspace
    // has had time to draw) loads its own page, or takes the page over if it
    // has just been made.
    const early = await bridgeCall(driver, 'plugin:webview|create_webview_window', {
      label: 'reader-early',
      options: { url: 'index.html?view=reader&bookId=early&bookPath=%2Fnowhere', title: 'Early — Quorvelant', width: 1000, height: 700 },
    });
    assert.deepEqual(early, { ok: true, value: { label: 'reader-early' } });
    let earlyHandle = null;
    await driver.wait(async () => {
      earlyHandle = await switchToLabel(driver, 'reader-early').catch(() => null);
      return earlyHandle !== null;
    }, 20000);
    assert.match(await loadedAt(), /view=spare&for=reader|view=reader&bookId=early/);
    assert.match(await driver.getCurrentUrl(), /view=reader&bookId=early&bookPath=%2Fnowhere$/);
    await driver.wait(async () => (await driver.executeScript("return document.querySelector('.reader-window-status')?.textContent ?? ''")) !== '', 20000);
    await driver.close();

    let spare = null;
    await driver.wait(async () => (spare = await sparePage()) !== null, 20000);
    await driver.switchTo().window(mainHandle);
    // Never listed among the windows, and not the window of any other view.
    assert.ok(!(await bridgeCall(driver, 'plugin:window|get_all_windows')).value.includes(spare.label));
    const url = 'index.html?view=reader&bookId=taken&bookPath=%2Fnowhere';
    const created = await bridgeCall(driver, 'plugin:webview|create_webview_window', {
      label: 'reader-taken',
      options: { url, title: 'Taken — Quorvelant', width: 1000, height: 700 },
    });
    assert.deepEqual(created, { ok: true, value: { label: 'reader-taken' } });
    assert.equal((await bridgeCall(driver, 'plugin:window|is_visible', { label: 'reader-taken' })).value, true);
    assert.equal((await bridgeCall(driver, 'plugin:window|title', { label: 'reader-taken' })).value, 'Taken — Quorvelant');

    await driver.switchTo().window(spare.handle);
    await driver.wait(async () => (await labelOf()) === 'reader-taken', 5000);
    assert.match(await driver.getCurrentUrl(), /view=reader&bookId=taken&bookPath=%2Fnowhere$/);
    // It draws the reader (here: the book it was given cannot be found).
    await driver.wait(async () => (await driver.executeScript("return document.querySelector('.reader-window-status')?.textContent ?? ''")) !== '', 10000);
    // The window's own operations go by its new label; a reload keeps it.
    assert.equal((await bridgeCall(driver, 'plugin:window|title')).value, 'Taken — Quorvelant');
    await driver.navigate().refresh();
    await waitForApp(driver);
    assert.equal(await labelOf(), 'reader-taken');
    assert.match(await driver.getCurrentUrl(), /view=reader&bookId=taken/);

    // Another page is made for the window after it.
    await driver.close();
    let next = null;
    await driver.wait(async () => (next = await sparePage()) !== null, 20000);
    assert.notEqual(next.handle, spare.handle);
    await driver.switchTo().window(mainHandle);
  });

  it("runs the readers and the pages made for the next reader in the main window's web process", async () => {
    const openReader = async (label) => {
      await driver.switchTo().window(mainHandle);
      await bridgeCall(driver, 'load_book_command', { bookPath: '/nowhere' });
      const created = await bridgeCall(driver, 'plugin:webview|create_webview_window', {
        label,
        options: { url: `index.html?view=reader&bookId=${label}&bookPath=%2Fnowhere`, title: label, width: 1000, height: 700 },
      });
      assert.deepEqual(created, { ok: true, value: { label } });
      await switchToNewLabel(driver, label);
      return driver.getWindowHandle();
    };
    const first = await openReader('reader-one');
    // The page made for the window after it, then the second reader from it.
    await waitFor('a page made for the next reader', sparePage);
    assert.equal(webProcessCount(), 1);
    const second = await openReader('reader-two');
    await waitFor('a page made for the reader after the second', sparePage);
    assert.equal(webProcessCount(), 1);
    for (const handle of [first, second]) {
      await driver.switchTo().window(handle);
      await driver.close();
    }
    await driver.switchTo().window(mainHandle);
  });

  it('makes the page for the next reader only while the user does nothing, 10 s at most', async () => {
    const acts = (active) =>
      driver.executeScript(`window.__QUORVELANT_INTERNALS__.invoke('shell:user-active', { active: ${active} }); return null;`);
    await waitFor('a page made for the next reader', sparePage);
    // The main window says the user acts in it, as a page does while the
    // user scrolls, clicks or types in it (nothing answers that message).
    await driver.switchTo().window(mainHandle);
    await acts(true);
    // A reader takes over the page made ahead of time, and the next one comes
    // due 1.5 s after the main window asks for a book: it waits the 10 s a
    // window in use holds it at most.
    const label = 'reader-scrolls';
    await bridgeCall(driver, 'plugin:webview|create_webview_window', {
      label,
      options: { url: `index.html?view=reader&bookId=${label}&bookPath=%2Fnowhere`, title: label, width: 1000, height: 700 },
    });
    const askedAt = Date.now();
    await bridgeCall(driver, 'load_book_command', { bookPath: '/nowhere' });
    await switchToNewLabel(driver, label);
    const reader = await driver.getWindowHandle();
    await waitFor('a page made for the next reader', sparePage);
    const madeAfter = Date.now() - askedAt;
    assert.ok(madeAfter >= 11000, `made ${madeAfter} ms after the book was asked for`);
    await driver.switchTo().window(mainHandle);
    await acts(false);
    await driver.switchTo().window(reader);
    await driver.close();
    await driver.switchTo().window(mainHandle);
  });

  it('forgets a closed window, so its label can be opened again', async () => {
    const open = { label: 'code-e2e', options: { url: 'index.html?view=code', width: 1000, height: 700 } };
    assert.equal((await bridgeCall(driver, 'plugin:webview|create_webview_window', open)).ok, true);
    await switchToLabel(driver, 'code-e2e');
    await driver.close();
    await driver.switchTo().window(mainHandle);
    await driver.wait(async () => {
      const labels = (await bridgeCall(driver, 'plugin:window|get_all_windows')).value;
      return !labels.includes('code-e2e');
    }, 5000);
    assert.equal((await bridgeCall(driver, 'plugin:webview|create_webview_window', open)).ok, true);
    await switchToLabel(driver, 'code-e2e');
    await driver.close();
    await driver.switchTo().window(mainHandle);
  });

  it('hands new-tab and modified link clicks to the system instead of the window', async () => {
    const before = await driver.getCurrentUrl();
    const handles = (await windowHandles(driver)).length;
    const seen = await driver.executeScript(`
      const results = [];
      const probe = (e) => results.push(e.defaultPrevented);
      window.addEventListener('click', probe);
      const cases = [
        { href: 'tel:+100', target: '_blank', init: {} },
        { href: 'tel:+101', target: '', init: { ctrlKey: true } },
        { href: 'tel:+102', target: '', init: { shiftKey: true } },
        { href: 'tel:+103', target: '_blank', init: { altKey: true } },
        { href: 'ftp://example.invalid/', target: '_blank', init: {} },
        { href: '#plain', target: '', init: {} },
      ];
      for (const c of cases) {
        const a = document.createElement('a');
        a.href = c.href;
        if (c.target) a.target = c.target;
        a.textContent = 'link';
        document.body.appendChild(a);
        const span = document.createElement('span');
        a.appendChild(span);
        span.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true, button: 0, ...c.init }));
        a.remove();
      }
      window.removeEventListener('click', probe);
      return results;`);
    assert.deepEqual(seen, [true, true, true, false, false, false]);
    assert.equal((await windowHandles(driver)).length, handles);
    assert.equal((await driver.getCurrentUrl()).split('#')[0], before.split('#')[0]);
  });

  it('never replaces its page with a local file, as a dropped file would', async () => {
    const before = await driver.getCurrentUrl();
    await driver.manage().setTimeouts({ pageLoad: 3000 });
    try {
      await driver.get('file:///etc/hostname').catch(() => {});
    } finally {
      await driver.manage().setTimeouts({ pageLoad: 300000 });
    }
    await driver.executeScript('location.href = "file:///etc/hostname"');
    // A navigation that was let through would have replaced the page by now.
    await sleep(500);
    assert.equal(await driver.getCurrentUrl(), before);
    assert.equal((await bridgeCall(driver, 'plugin:event|emit', { event: 'e2e:still-here' })).ok, true);
  });

  it('serves the entry page for unknown asset paths', async () => {
    const result = await driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      Promise.all(['/index.html', '/assets/no-such-file-00000000.js', '/deep/link/page'].map(
        (p) => fetch(p).then(async (r) => ({ status: r.status, type: r.headers.get('content-type'), body: await r.text() }))))
        .then(done, (e) => done(String(e)));`);
    assert.ok(Array.isArray(result), String(result));
    const [index, missingScript, deepLink] = result;
    assert.equal(index.status, 200);
    assert.match(index.type, /^text\/html/);
    assert.match(index.body, /<div id="root">/);
    assert.deepEqual(missingScript, index);
    assert.deepEqual(deepLink, index);
    // The page's title is the slogan in the interface language.
    const lang = await driver.executeScript('return document.documentElement.lang');
    const texts = JSON.parse(readFileSync(new URL(`../../ui/src/locales/${lang}/setupTexts.json`, import.meta.url), 'utf8'));
    assert.equal(await driver.getTitle(), texts.documentTitle);

    // The page icon the entry page names is an image of its own.
    const icon = await driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      const link = document.querySelector('link[rel="icon"]').getAttribute('href');
      fetch(link).then((r) => done({ link, type: r.headers.get('content-type') }), (e) => done(String(e)));`);
    assert.deepEqual(icon, { link: '/favicon.svg', type: 'image/svg+xml' });

    // The entry page answered at a deeper path still brings up the interface.
    const deep = { label: 'code-deep', options: { url: 'deep/link/page', width: 1000, height: 700 } };
    assert.equal((await bridgeCall(driver, 'plugin:webview|create_webview_window', deep)).ok, true);
    await switchToNewLabel(driver, 'code-deep');
    await waitForApp(driver);
    assert.equal(await driver.getCurrentUrl(), `${ORIGIN}/deep/link/page`);
    await driver.close();
    await driver.switchTo().window(mainHandle);
  });

  it('serves every file of the interface as built, with its headers, when all are asked for at once', async () => {
    // FNV-1a over the bytes: the same function runs here and in the page.
    const fnv = (bytes) => {
      let h = 0x811c9dc5;
      for (let i = 0; i < bytes.length; i++) h = Math.imul(h ^ bytes[i], 0x01000193) >>> 0;
      return h;
    };
    const dist = fileURLToPath(new URL('../../ui/dist/', import.meta.url));
    const expected = readdirSync(dist, { recursive: true, withFileTypes: true })
      .filter((entry) => entry.isFile())
      .map((entry) => {
        const file = join(entry.parentPath ?? entry.path, entry.name);
        const bytes = readFileSync(file);
        return { path: `/${relative(dist, file)}`, size: bytes.length, hash: fnv(bytes) };
      });
    // Large files (scripts of hundreds of kilobytes) and small ones alike.
    assert.ok(expected.some((f) => f.size >= 512 * 1024) && expected.some((f) => f.size < 4096));
    const served = await driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
      const fnv = ${fnv.toString()};
      Promise.all(arguments[0].map((path) => fetch(path).then(async (r) => {
        const bytes = new Uint8Array(await r.arrayBuffer());
        return {
          path,
          status: r.status,
          type: r.headers.get('content-type'),
          cache: r.headers.get('cache-control'),
          sniffing: r.headers.get('x-content-type-options'),
          policy: r.headers.get('content-security-policy') !== null,
          size: bytes.length,
          hash: fnv(bytes),
        };
      }))).then(done, (e) => done(String(e)));`,
      expected.map((f) => f.path),
    );
    assert.ok(Array.isArray(served), String(served));
    const typeOf = { '.js': 'text/javascript', '.css': 'text/css', '.html': 'text/html', '.svg': 'image/svg+xml' };
    for (const [i, file] of expected.entries()) {
      const got = served[i];
      assert.deepEqual({ path: got.path, status: got.status, size: got.size, hash: got.hash }, { ...file, status: 200 });
      assert.equal(got.cache, 'no-cache', file.path);
      assert.equal(got.sniffing, 'nosniff', file.path);
      assert.equal(got.policy, file.path.endsWith('.html'), file.path);
      const type = typeOf[extname(file.path)];
      if (type) assert.equal(got.type, type, file.path);
    }
  });

  it('runs no frame in its pages, so no frame of its own origin reaches the bridge', async () => {
    await driver.executeScript(
      'window.__got = []; window.__QUORVELANT_INTERNALS__.listen("e2e:frame", (e) => window.__got.push(e.payload));',
    );
    // Markup that a missed sanitiser would let into a page. A frame of the
    // page's own origin shares its globals: each of these would call the
    // bridge through the parent if a script ran in it.
    const emit = (from) =>
      `window.ran = true; parent.__QUORVELANT_INTERNALS__.invoke('plugin:event|emit', { event: 'e2e:frame', payload: '${from}' })`;
    await driver.executeScript(
      `const box = document.createElement('div');
       box.id = 'injected';
       box.innerHTML = arguments[0];
       document.body.appendChild(box);`,
      [
        `<iframe id="f-srcdoc" srcdoc="<script>${emit('srcdoc')}</script>"></iframe>`,
        `<iframe id="f-javascript" src="javascript:${emit('javascript')}"></iframe>`,
        `<iframe id="f-own" src="${ORIGIN}/index.html?view=reader"></iframe>`,
        `<object id="f-object" data="${ORIGIN}/index.html"></object>`,
        `<img src="${ORIGIN}/no-such-image.png" onerror="${emit('handler')}">`,
      ].join(''),
    );
    // The frames load (or are refused) and a script that may run has run:
    // the check is that none did, so the frames get a generous moment.
    await sleep(1500);
    const seen = {};
    for (const id of ['f-srcdoc', 'f-javascript', 'f-own']) {
      await driver.switchTo().frame(await driver.findElement({ id }));
      seen[id] = await driver.executeScript("return { ran: window.ran === true, page: !!document.getElementById('root') };");
      await driver.switchTo().defaultContent();
    }
    seen.top = { ran: await driver.executeScript('return window.ran === true') };
    seen['f-object'] = await driver.executeScript(
      "return { ran: false, page: !!document.getElementById('f-object').contentDocument?.getElementById('root') };",
    );
    seen.events = await driver.executeScript('return window.__got');
    const none = { ran: false, page: false };
    assert.deepEqual(seen, {
      'f-srcdoc': none,
      'f-javascript': none,
      'f-own': none,
      'f-object': none,
      top: { ran: false },
      events: [],
    });

    // The application itself still works: its page calls the bridge and
    // receives events, and its interface is still there.
    await driver.executeScript("document.getElementById('injected').remove()");
    assert.equal((await bridgeCall(driver, 'plugin:event|emit', { event: 'e2e:frame', payload: 'own' })).ok, true);
    await driver.wait(async () => (await driver.executeScript('return window.__got.join()')) === 'own', 5000);
    await waitForApp(driver);
  });

  it('keeps pages outside the application away from the bridge', async () => {
    const foreign = await startForeignServer();
    try {
      // A foreign page inside a frame of the application's page: the page
      // loads no frame, and a message without the window's token is dropped.
      await driver.executeScript(
        `const f = document.createElement('iframe'); f.id = 'foreign-frame'; f.src = arguments[0];
         document.body.appendChild(f);`,
        foreign.url,
      );
      await driver.executeScript('window.__got = []; window.__QUORVELANT_INTERNALS__.listen("e2e:foreign", (e) => window.__got.push(e));');
      // The frame is refused its page; a moment lets a page that was let through load.
      await sleep(1000);
      const frame = await driver.findElement({ id: 'foreign-frame' });
      await driver.switchTo().frame(frame);
      const inFrame = await driver.executeScript(`
        const h = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.quorvelant;
        if (h) h.postMessage(JSON.stringify({ token: 'guess', id: 1, cmd: 'plugin:event|emit', args: { event: 'e2e:foreign', payload: 'frame' } }));
        return { foreign: !!document.getElementById('foreign'), bridge: typeof window.__QUORVELANT_INTERNALS__ };`);
      assert.deepEqual(inFrame, { foreign: false, bridge: 'undefined' });
      await driver.switchTo().defaultContent();

      // A foreign page never becomes a window's top-level page: the window
      // keeps the application's page, whoever asks.
      await switchToLabel(driver, 'reader-e2e');
      const own = await driver.getCurrentUrl();
      await driver.manage().setTimeouts({ pageLoad: 3000 });
      try {
        await driver.get(foreign.url).catch(() => {});
      } finally {
        await driver.manage().setTimeouts({ pageLoad: 300000 });
      }
      assert.equal(await driver.getCurrentUrl(), own);
      assert.equal((await bridgeCall(driver, 'plugin:window|title')).ok, true);
      assert.equal(await driver.executeScript("return !!document.getElementById('foreign')"), false);

      await driver.switchTo().window(mainHandle);
      // A message that got through would have arrived by now.
      await sleep(500);
      assert.deepEqual(await driver.executeScript('return window.__got'), []);
      // The application's own page still reaches the bridge.
      const ok = await bridgeCall(driver, 'plugin:event|emit', { event: 'e2e:foreign', payload: 'own' });
      assert.equal(ok.ok, true);
      await driver.wait(async () => (await driver.executeScript('return window.__got.length')) === 1, 5000);
    } finally {
      await foreign.close();
    }
  });
});
