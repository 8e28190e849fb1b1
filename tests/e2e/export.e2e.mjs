// Exporting a book in the real application, through the page's command layer
// and the real bridge: the PDF printed by a hidden print view (pages, text,
// diagrams), concurrent exports, what a hostile chapter can reach, and the
// EPUB.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createServer } from 'node:http';
import { mkdirSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { deflateSync, crc32 } from 'node:zlib';
import { bridgeCall, bridgeOk, sleep, startSession, waitForApp } from './support.mjs';

const artifacts = process.env.QV_E2E_ARTIFACTS ?? 'artifacts';
const appTmp = process.env.QV_E2E_TMPDIR;

/** A PNG of one colour with a darker band, `width` × `height`, as base64. */
function png(width, height, [r, g, b]) {
  const chunk = (type, data) => {
    const body = Buffer.concat([Buffer.from(type), data]);
    const out = Buffer.alloc(body.length + 8);
    out.writeUInt32BE(data.length, 0);
    body.copy(out, 4);
    out.writeUInt32BE(crc32(body), body.length + 4);
    return out;
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8);
  const rows = [];
  for (let y = 0; y < height; y++) {
    const row = Buffer.alloc(1 + width * 3);
    const dark = y > height / 3 && y < (2 * height) / 3 ? 0.5 : 1;
    for (let x = 0; x < width; x++) row.set([r * dark, g * dark, b * dark], 1 + x * 3);
    rows.push(row);
  }
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', deflateSync(Buffer.concat(rows))),
    chunk('IEND', Buffer.alloc(0)),
  ]).toString('base64');
}

/** The radicals (CJK Radicals Supplement, Kangxi Radicals), which many faces draw as ideographs. */
const RADICALS = /[\u2e80-\u2fdf]/u;

/** Characters of the Chinese, Japanese and Korean scripts and their punctuation. */
const CJK = /[\u3040-\u30ff\u3400-\u9fff\uac00-\ud7af\uff00-\uffef\u3000-\u303f]/;

const booksOfThisSuite = () => join(process.env.XDG_DATA_HOME, 'Quorvelant', 'books', 'e2e');

/** A book folder as the book store writes it. */
function makeBook(id, meta, fullBook) {
  const book = join(booksOfThisSuite(), id);
  mkdirSync(join(book, 'chapters'), { recursive: true });
  writeFileSync(join(book, 'meta.json'), JSON.stringify(meta));
  if (fullBook) writeFileSync(join(book, 'full-book.md'), fullBook);
  return book;
}

const exportsIn = (name) => join(process.env.HOME, 'exports', name);
const tool = (cmd, args) => execFileSync(cmd, args, { encoding: 'utf8' });
// Where exports print before their file is named: the application's own folder in the cache.
const printStaging = join(process.env.XDG_CACHE_HOME, 'com.quorvelant.app', 'exports');
/** What exports left: in the temporary folder, and anything in the print staging folder. */
const exportTemps = () => [
  ...readdirSync(appTmp).filter((n) => n.startsWith('quorvelant-export-')),
  ...(statSync(printStaging, { throwIfNoEntry: false }) ? readdirSync(printStaging, { recursive: true }) : []).map(String),
];

describe('book export', () => {
  let driver;

  before(async () => {
    driver = await startSession();
    await waitForApp(driver);
  });

  after(async () => {
    if (driver) await driver.quit();
    // The suites after this one find the data directory as it was.
    rmSync(booksOfThisSuite(), { recursive: true, force: true });
    rmSync(join(process.env.XDG_DATA_HOME, 'Quorvelant', 'exports'), { recursive: true, force: true });
    rmSync(join(process.env.HOME, 'exports'), { recursive: true, force: true });
  });

  it('prints a book with two diagrams to A4 pages with its text, contents and images', async () => {
    const book = makeBook('diagrams', { title: 'Runtime Internals', bookLanguage: 'en-US' });
    const exportInput = {
      sections: [
        {
          title: 'Scheduler',
          markdown:
            '## Scheduler\n\nThe loop polls tasks [FACT:src/main.rs:1-8] and parks when idle.\n\n' +
            '[[MERMAID:flow]]\n\n[INFERENCE] Work stealing keeps cores busy.\n\n[[MERMAID:states]]',
        },
        { title: 'Timers', markdown: '## Timers\n\n| wheel | slots |\n|---|---|\n| 1 | 64 |' },
      ],
      mermaidAssets: [
        { id: 'flow', pngBase64: png(240, 90, [40, 90, 200]) },
        { id: 'states', pngBase64: png(180, 120, [20, 160, 90]) },
      ],
    };
    const reply = await bridgeOk(driver, 'export_book_pdf_command', {
      bookPath: book,
      exportInput,
      customExportDir: exportsIn('pdf'),
    });
    assert.equal(reply.format, 'pdf');
    assert.match(reply.exportPath, /\/exports\/pdf\/Runtime_Internals-\d{8}-\d{6}\.pdf$/);
    assert.equal(statSync(reply.exportPath).mode & 0o777, 0o644);

    const info = tool('pdfinfo', ['-f', '1', '-l', '99', reply.exportPath]);
    const pages = Number(/^Pages:\s+(\d+)/m.exec(info)[1]);
    assert.ok(pages >= 4, info);
    assert.equal((info.match(/size:\s+595(\.\d+)? x 842(\.\d+)? pts \(A4\)/g) ?? []).length, pages, info);

    const text = tool('pdftotext', ['-layout', reply.exportPath, '-']);
    // The contents page (its heading is spaced out) lists both sections; an English book has no
    // text of the export in Chinese.
    assert.ok(text.replace(/\s+/g, '').includes('ContentsSections:2Scheduler01Timers02'), text);
    for (const expected of ['Runtime Internals', 'src/main.rs:1-8', '[Inference]', 'Section 2']) {
      assert.ok(text.includes(expected), `${expected} in:\n${text}`);
    }
    assert.doesNotMatch(text, CJK, text);
    // One image per diagram (the emoji of the page are drawn as glyphs of
    // their own fonts, not as images of these sizes).
    const images = tool('pdfimages', ['-list', reply.exportPath])
      .split('\n')
      .slice(2)
      .filter(Boolean)
      .map((line) => line.trim().split(/\s+/))
      .map((cols) => `${cols[3]}x${cols[4]}`);
    assert.equal(images.filter((size) => size === '240x90').length, 1, images.join(' '));
    assert.equal(images.filter((size) => size === '180x120').length, 1, images.join(' '));

    // The pages as a reader sees them.
    tool('pdftoppm', ['-r', '50', '-png', '-f', '1', '-l', '3', reply.exportPath, join(artifacts, 'export-pdf-page')]);
  });

  it('runs two exports at once in their own windows and documents, and removes them all', async () => {
    const book = makeBook('twice', { title: '并发导出 Twice' }, '# 第一章\n\n内容。\n<!-- chapter-break -->\n# 第二章\n\n更多。');
    const seen = new Set();
    let watching = true;
    const watcher = (async () => {
      while (watching) {
        try {
          for (const path of exportTemps()) seen.add(path.split('/').pop());
        } catch {
          // removed while listed
        }
        await sleep(10);
      }
    })();
    const replies = await driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       const shell = window.__QUORVELANT_INTERNALS__;
       const one = () => shell.invoke('export_book_pdf_command', arguments[0]).then(
         (value) => ({ ok: true, value }), (value) => ({ ok: false, value: String(value) }));
       Promise.all([one(), one()]).then(done);`,
      { bookPath: book, customExportDir: exportsIn('twice') },
    );
    watching = false;
    await watcher;
    for (const r of replies) assert.equal(r.ok, true, JSON.stringify(r.value));
    // Same title, same second or not: two files, never one.
    assert.notEqual(replies[0].value.exportPath, replies[1].value.exportPath);
    // A Chinese book keeps the export's Chinese texts, set in its own face and copied out as
    // written (一 and 目 are no radicals ⼀ and ⽬).
    for (const r of replies) {
      const text = tool('pdftotext', ['-layout', r.value.exportPath, '-']).replace(/\s+/g, '');
      for (const expected of ['全书共2节', '目录共2节', '第二章', 'AI源码深度解析专著生成器', '第2节']) assert.ok(text.includes(expected), `${expected} in:\n${text}`);
      assert.doesNotMatch(text, RADICALS, text);
      assert.match(tool('pdffonts', [r.value.exportPath]), /\+WenQuanYiMicroHei /);
    }
    // Each export had its own document (and so its own window, numbered alike).
    const numbers = [...seen].map((f) => /^quorvelant-export-\d+-(\d+)\.html$/.exec(f)?.[1]).filter(Boolean);
    assert.equal(new Set(numbers).size, 2, [...seen].join(' '));
    assert.deepEqual(exportTemps(), []);
    assert.deepEqual(
      readdirSync(exportsIn('twice')).filter((n) => n.startsWith('.')),
      [],
      'no partial files left in the export folder',
    );
  });

  it('sets each CJK book in its language\'s face, and its ideographs copy out as written', async () => {
    // Characters whose glyphs many CJK faces share with a radical (⽬, ⼀, ⼈ …) or another sign.
    const books = [
      // 长 is not in the Japanese face: it is drawn from the next one, as glyphs of their own.
      { language: 'ja-JP', face: /\+migmix-1p-/i, text: '目次・第一章：人は大きな日と月、水と火。子と女が長く見て言う。中国語では「长」。' },
      { language: 'ko-KR', face: /\+NanumGothic/, text: '목차 目次 第一章: 人 大 日 月 水 火 子 女 長 見 言' },
      { language: 'zh-TW', face: /\+UMingTW/, text: '目錄・第一章：人大日月水火，子女長見言。' },
    ];
    const exports = books.map(({ language, text }) => ({
      bookPath: makeBook(`cjk-${language}`, { title: `${text.slice(0, 3)} ${language}`, bookLanguage: language }),
      exportInput: { sections: [{ title: text.slice(0, 6), markdown: `${text}\n\n\`${text.slice(0, 4)}\`` }], mermaidAssets: [] },
      customExportDir: exportsIn(`cjk-${language}`),
    }));
    const replies = await driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       const shell = window.__QUORVELANT_INTERNALS__;
       Promise.all(arguments[0].map((input) => shell.invoke('export_book_pdf_command', input).then(
         (value) => ({ ok: true, value }), (value) => ({ ok: false, value: String(value) })))).then(done);`,
      exports,
    );
    books.forEach(({ language, face, text }, i) => {
      assert.equal(replies[i].ok, true, `${language}: ${JSON.stringify(replies[i].value)}`);
      const path = replies[i].value.exportPath;
      const copied = tool('pdftotext', [path, '-']);
      const radicals = [...copied].filter((c) => RADICALS.test(c));
      assert.deepEqual(radicals.map((c) => c.codePointAt(0).toString(16)), [], `${language}:\n${copied}`);
      assert.ok(copied.replace(/\s+/g, '').includes(text.replace(/\s+/g, '')), `${language}:\n${copied}`);
      const fonts = tool('pdffonts', [path]);
      assert.match(fonts, face, `${language}:\n${fonts}`);
      // The faces of the other languages are not used, Simplified Chinese's included.
      for (const other of [...books.map((b) => b.face), /WenQuanYi/]) {
        if (other !== face) assert.doesNotMatch(fonts, other, `${language}:\n${fonts}`);
      }
    });
    // The Japanese cover, contents and chapter as a reader sees them.
    tool('pdftoppm', ['-r', '80', '-png', '-f', '1', '-l', '3', replies[0].value.exportPath, join(artifacts, 'export-pdf-ja')]);
  });

  it('prints a chapter holding a script and a remote image without one request', async () => {
    let requests = 0;
    const probe = createServer((req, res) => {
      requests++;
      res.writeHead(200, { 'content-type': 'image/png' });
      res.end(Buffer.from(png(4, 4, [255, 0, 0]), 'base64'));
    });
    probe.on('connection', () => requests++);
    await new Promise((resolve) => probe.listen(0, '127.0.0.1', resolve));
    const url = `http://127.0.0.1:${probe.address().port}`;
    try {
      const book = makeBook('hostile', { title: 'Hostile Chapter' });
      const markdown =
        `## Hostile\n\nBefore.\n\n<script>fetch("${url}/script"); document.body.innerHTML = "SCRIPT RAN";</script>\n\n` +
        `<img src="${url}/remote.png" alt="remote picture" onerror="fetch('${url}/onerror')">\n\n` +
        `<link rel="preconnect" href="${url}/"><iframe src="${url}/frame"></iframe>` +
        `<p style="background: url(${url}/style.png)">After.</p>\n\n<a href="${url}/link">a link</a>`;
      const reply = await bridgeOk(driver, 'export_book_pdf_command', {
        bookPath: book,
        exportInput: { sections: [{ title: 'Hostile', markdown }], mermaidAssets: [] },
        customExportDir: exportsIn('hostile'),
      });
      // The print view is gone with the reply; a request it had started
      // would have reached the probe by now.
      await sleep(300);
      assert.equal(requests, 0);
      const text = tool('pdftotext', [reply.exportPath, '-']);
      assert.ok(text.includes('Before.') && text.includes('After.') && text.includes('remote picture'), text);
      assert.ok(!text.includes('SCRIPT RAN'), text);
    } finally {
      await new Promise((resolve) => probe.close(resolve));
    }
  });

  it('writes the book as an EPUB whose container starts with its stored mimetype', async () => {
    const book = makeBook('epub', { title: 'Runtime Internals' }, '# One\n\nText.\n<!-- chapter-break -->\n# Two\n\nMore.');
    const reply = await bridgeOk(driver, 'export_book_epub_command', { bookPath: book, exportInput: null });
    assert.equal(reply.format, 'epub');
    assert.ok(reply.exportPath.startsWith(join(process.env.XDG_DATA_HOME, 'Quorvelant', 'exports')));
    const zip = readFileSync(reply.exportPath);
    // The first local file header: "mimetype", stored (method 0), then its bytes.
    assert.equal(zip.readUInt32LE(0), 0x04034b50);
    assert.equal(zip.readUInt16LE(8), 0);
    assert.equal(zip.subarray(30, 38).toString(), 'mimetype');
    assert.equal(zip.subarray(30 + 8 + zip.readUInt16LE(28), 30 + 8 + zip.readUInt16LE(28) + 20).toString(), 'application/epub+zip');

    const failed = await bridgeCall(driver, 'export_book_epub_command', {
      bookPath: book,
      exportInput: { sections: [], mermaidAssets: [] },
    });
    assert.deepEqual(failed, { ok: false, value: '没有可导出的章节内容。' });
  });

  it('writes an EPUB beside the user\'s own files without touching them, and never a half-made one', async () => {
    const book = makeBook('epub-folder', { title: 'Folder Guest' });
    const folder = exportsIn('user-folder');
    mkdirSync(folder, { recursive: true });
    // Files of the user's that look like temporaries of some program, this one's included.
    const theirs = ['.thesis.docx.tmp-abcdefghij', '.Folder_Guest.epub.quorvelant-tmp-abcdefghij', 'notes.txt'];
    for (const name of theirs) writeFileSync(join(folder, name), `kept ${name}`);
    const sections = [{ title: 'One', markdown: 'Text.\n\n[[MERMAID:sig]]' }];
    // A diagram that is the PNG signature alone is no image to pack.
    const reply = await bridgeOk(driver, 'export_book_epub_command', {
      bookPath: book,
      exportInput: { sections, mermaidAssets: [{ id: 'sig', pngBase64: 'iVBORw0KGgo=' }] },
      customExportDir: folder,
    });
    assert.ok(!tool('unzip', ['-Z1', reply.exportPath]).includes('images/'));
    for (const name of theirs) assert.equal(readFileSync(join(folder, name), 'utf8'), `kept ${name}`);

    // A section too large to convert fails the export, and leaves no file.
    const before = readdirSync(folder).sort();
    // Made in the page: 17 MB would be slow to hand over through the driver.
    const failed = await driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       const exportInput = { sections: [{ title: 'Huge', markdown: 'x'.repeat(17 << 20) }], mermaidAssets: [] };
       window.__QUORVELANT_INTERNALS__
         .invoke('export_book_epub_command', { bookPath: arguments[0], exportInput, customExportDir: arguments[1] })
         .then((value) => done({ ok: true, value }), (value) => done({ ok: false, value: String(value) }));`,
      book,
      folder,
    );
    assert.deepEqual(failed, { ok: false, value: 'EPUB 导出失败：章节「Huge」：章节过大，无法导出（17 MB，每节最多 16 MB）' });
    assert.deepEqual(readdirSync(folder).sort(), before);
    assert.ok(readdirSync(folder).every((name) => !name.endsWith('.epub') || statSync(join(folder, name)).size > 0));
  });

  it('writes an English book\'s EPUB with no text of the export in Chinese', async () => {
    const book = makeBook('epub-en', { title: 'Runtime Internals', bookLanguage: 'en-US' });
    const exportInput = {
      sections: [{ title: 'Scheduler', markdown: '## Scheduler\n\n[INFERENCE] Polls.\n\n[[MERMAID:flow]]' }, { title: '', markdown: 'Plain.' }],
      mermaidAssets: [{ id: 'flow', pngBase64: png(40, 30, [40, 90, 200]) }],
    };
    const reply = await bridgeOk(driver, 'export_book_epub_command', { bookPath: book, exportInput, customExportDir: exportsIn('epub-en') });
    const names = tool('unzip', ['-Z1', reply.exportPath]).split('\n').filter((n) => /\.(xhtml|ncx|opf)$/.test(n));
    assert.ok(names.includes('OEBPS/section-01.xhtml'), names.join(' '));
    for (const name of names) {
      const xml = tool('unzip', ['-p', reply.exportPath, name]);
      assert.doesNotMatch(xml, CJK, `${name}:\n${xml}`);
    }
    const page = tool('unzip', ['-p', reply.exportPath, 'OEBPS/section-00.xhtml']);
    for (const expected of ['AI-generated book · Full export', '<strong>[Inference]</strong>', 'alt="Mermaid diagram"']) {
      assert.ok(page.includes(expected), `${expected} in:\n${page}`);
    }
    assert.ok(tool('unzip', ['-p', reply.exportPath, 'OEBPS/nav.xhtml']).includes('Section 2'));
  });
});
