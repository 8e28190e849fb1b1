// A scripted OpenAI-compatible model service for the book pipeline. It tells
// which prompt a request carries (outline, topic outline, chapter, polish,
// front matter, fact repair, project map, map translation, the workbench's
// three representation tiers and its follow-up questions, or the client's
// plain-text retry of one of these), answers it from a scenario, records every
// request with its kind, and injects faults on demand.
//
// A scenario (an object, or a JSON file given as `scenarioFile`) may hold:
//   outline, topic, chapter, polish, frontmatter, repair, map, translation,
//   repBrief, repParagraphs, repTopics, followUp, comprehension,
//   fourLayer, codeSelection, readerSelection, deepDive
//       the answer for that kind: a text (sent as is), an object (sent as
//       JSON) or, from code, a function (request) => text | object. Absent
//       kinds get a default answer made from the request itself: chapters
//       cite the first lines of every sliced file with valid fact markers.
//   chapters   { "<order>": text } answers per chapter order
//   chapterCount  the number of chapters of the default outline (3)
//   delayMs    a delay before every answer
//   faults     a list of rules, each { kind, match?, skip?, times?, fault }:
//              the first `skip` matching requests pass, the next `times`
//              (default 1) get `fault`; `match` is a text the prompt must hold.
// A fault is one of:
//   { status, message?, retryAfter? }  an error status (400, 429, 500 …),
//                          with a Retry-After header of that many seconds
//   { delayMs }            answer normally after a delay
//   { hold: true }         answer normally once the test calls peer.release()
//   { truncate: true }     the answer's first half, finish_reason "length"
//   { cut: true }          a 200 head and half a body, then the connection closes
//   { stall: true }        never answers (the client has to give up)
//   { reset: true }        the connection is closed at once, without an answer
//   { finishReason }       the normal answer with this finish_reason (null: none)
//   { unfinished: true }   the first half of the answer streamed, then the
//                          stream closes without a finish reason or "[DONE]"
//   { oversize: chars }    the normal answer padded with filler to `chars` characters
//   { invalidJson: true }  a text that is no JSON
//   { empty: true }        an empty answer
//   { short: true }        a too-short answer
//   { raw, status?, contentType? }  a body sent as is (a proxy's web page, nothing …)
//   { noChoices: true }    a chat reply with an empty list of choices
//   { nullContent: true }  a chat reply whose message has no content
//   { text }               this text instead of the answer
//   { chunks, gate?, delayMs? }  this text in streamed pieces; with `gate`
//                          each piece after the first waits for peer.release()
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { Script, runStandalone, sendJson, sleep, startServer } from './common.mjs';
import { answerChat } from './openai.mjs';

/** The phrase each prompt kind carries; the first that matches decides. */
const KIND_MARKERS = [
  ['fourLayer', '请对给定的代码片段或符号做四层解读'],
  ['codeSelection', '解读用户选中的一段源码'],
  ['deepDive', '请给出深入解读（deepDive）'],
  ['readerSelection', '帮助读者理解一本技术书中的一段文字'],
  ['repBrief', '【表现 01 · 精简描述】'],
  ['repParagraphs', '【表现 02 · 3~5段透视】'],
  ['repTopics', '【表现 03 · 包含主题】'],
  ['followUp', '### 工程师深度追问'],
  ['comprehension', '【代码片段】'],
  ['repair', '技术图书校对专家'],
  ['polish', '章首承接段落'],
  ['frontmatter', '根据各章摘要、术语表与项目技术栈'],
  ['chapter', '你是一位专业的技术图书作者'],
  ['topic', '请结合本地知识库'],
  ['outline', '请为以下项目生成书籍大纲'],
  // A translation carries a map's texts, which may mention the map prompt's phrase.
  ['translation', 'Translate this project map content into'],
  ['map', '认知地图'],
];
/** Appended by the client's plain-text retry of a structured request. */
const TEXT_FALLBACK_MARKER = '字符串内的换行请用';

function messageText(content) {
  if (typeof content === 'string') return content;
  if (Array.isArray(content)) return content.map((part) => (typeof part?.text === 'string' ? part.text : '')).join('\n');
  return '';
}

/** { kind, of, system, user } of a chat-completions body. */
export function classifyRequest(body) {
  const messages = Array.isArray(body?.messages) ? body.messages : [];
  const system = messages.filter((m) => m?.role === 'system').map((m) => messageText(m.content)).join('\n');
  const user = messages.filter((m) => m?.role === 'user').map((m) => messageText(m.content)).join('\n');
  const all = `${system}\n${user}`;
  const base = KIND_MARKERS.find(([, marker]) => all.includes(marker))?.[0] ?? 'other';
  if (all.includes(TEXT_FALLBACK_MARKER)) return { kind: 'fallback', of: base, system, user };
  return { kind: base, of: base, system, user };
}

// ------------------------------------------------------------ default answers

const after = (text, marker, end) => {
  const at = text.indexOf(marker);
  if (at < 0) return '';
  const rest = text.slice(at + marker.length);
  const stop = end ? rest.indexOf(end) : -1;
  return stop < 0 ? rest : rest.slice(0, stop);
};

/** The sliced files of a chapter prompt: [{ path, first, last }]. */
export function slicedFiles(user) {
  const files = [];
  const block = /### File: (\S+)[^\n]*\n```\n([\s\S]*?)\n```/g;
  for (let m = block.exec(user); m; m = block.exec(user)) {
    const numbers = [...m[2].matchAll(/^L(\d+): /gm)].map((n) => Number(n[1]));
    if (numbers.length > 0) files.push({ path: m[1], first: numbers[0], last: numbers[numbers.length - 1] });
  }
  return files;
}

function defaultOutline(request, scenario) {
  const files = [...request.user.matchAll(/^### (\S+) \(\d+ lines\)$/gm)].map((m) => m[1]);
  const count = scenario.chapterCount ?? 3;
  const chapters = Array.from({ length: count }, (_, i) => ({
    id: `ch-${i + 1}`,
    order: i + 1,
    title: `第 ${i + 1} 章：模块 ${i + 1}`,
    summary: `第 ${i + 1} 章沿着调用链讲解核心机制 ${i + 1}。`,
    keyFiles: files.length > 0 ? [files[i % files.length]] : [],
    dependsOn: i > 0 ? [`ch-${i}`] : [],
  }));
  return {
    bookTitle: '脚本书籍',
    summary: '由脚本模型规划的书籍大纲。',
    chapters,
    glossary: {
      terms: [{ term: '调度器', definition: '决定谁先运行的部件。', plainExplanation: '像排队叫号。', firstChapterId: '1', aliases: [] }],
    },
  };
}

function defaultChapter(request) {
  const label = (/章节：(.*)/.exec(request.user)?.[1] ?? '本章').trim();
  const review = /独立小节「## (.+?)」/.exec(request.system)?.[1] ?? '本章思考与自测';
  const files = slicedFiles(request.user);
  const cite = (f) => `[FACT:${f.path}:${f.first}-${Math.min(f.first + 2, f.last)}]`;
  const facts = files.map((f) => `${f.path} 开头几行定义了本章的主角 ${cite(f)}。`).join('\n\n');
  const first = files[0] ? cite(files[0]) : '';
  return [
    `${label} 承接上一章的结论，从源码出发，把这一部分的职责与调用顺序讲清楚。`,
    '',
    '这一段是开篇之后的第二段，交代本章要回答的问题。',
    '',
    '## 核心机制',
    '',
    facts || '本章没有可引用的源码。',
    '',
    '## 设计思考',
    '',
    '[INFERENCE] 作者把职责拆得很细，是为了让每一步都能单独测试。',
    '',
    '本章小结：我们读完了这一部分的主线，下一章继续沿着调用链往下走。',
    '',
    `## ${review}`,
    '',
    '<details><summary>Q: 这一部分的入口在哪里？</summary>',
    '',
    `**参考解析**：入口就在第一份源码的开头 ${first}。`,
    '',
    '</details>',
  ].join('\n');
}

function defaultPolish(request) {
  const opening = after(request.user, '当前章首过渡段：\n', '\n\n下一章核心主题：').trim();
  const closing = after(request.user, '当前章末过渡段：\n', '\n\n请严格输出').trim();
  const blank = (text) => !text || text.startsWith('（暂无') || text.startsWith('(No ');
  return {
    refinedOpening: blank(opening) ? '' : `（承上）${opening}`,
    refinedClosing: blank(closing) ? '' : `${closing}（启下）`,
  };
}

function defaultFrontMatter(request) {
  const ids = [...after(request.user, '各章摘要：\n', '\n术语表').matchAll(/^- ([^:\n]+): /gm)].map((m) => m[1]);
  const title = (/书名：(.*)/.exec(request.user)?.[1] ?? '').trim();
  return {
    prefaceMd: `# 前言\n\n本书解读《${title}》。请先阅读「阅读前必读」附录。`,
    prerequisitesAppendixMd: '# 阅读前必读\n\n## 背景\n\n本项目用到的背景知识。',
    readingPath: ids,
    glossaryAppendixMd: '# 术语表\n\n### 调度器\n\n**定义**：决定谁先运行的部件。',
    aboutProjectMd: '# 关于本项目\n\n一个用于测试的项目。',
  };
}

function defaultRepair(request) {
  return after(request.user, '【待修正的正文全文】：\n').trim();
}

/** A valid three-module map over the files the prompt shows (sliced files first, else core-file previews). */
function defaultMap(request) {
  const sliced = slicedFiles(request.user).map((f) => f.path);
  const files = sliced.length > 0 ? sliced : [...request.user.matchAll(/^### (\S+) \(\d+ lines\)$/gm)].map((m) => m[1]);
  const modules = [1, 2, 3].map((i) => ({
    id: `m${i}`,
    order: i,
    title: `模块 ${i}`,
    summary: `第 ${i} 个模块的职责。`,
    whyExists: `把第 ${i} 件事单独放在一处。`,
    keyTakeaway: `模块 ${i} 只做一件事。`,
    coreFocus: `职责 ${i}`,
    keyFiles: files.length > 0 ? [files[(i - 1) % files.length]] : [],
    dependsOn: i > 1 ? [`m${i - 1}`] : [],
  }));
  return {
    overview: { oneLiner: '脚本项目地图', problemSolved: '测试地图的构建', summary: '由脚本模型画出的认知地图。' },
    layers: [
      { id: 'entry', name: '入口层', description: '程序从这里启动。', moduleIds: ['m1'] },
      { id: 'core', name: '核心层', description: '主要的工作在这里完成。', moduleIds: ['m2', 'm3'] },
    ],
    modules,
    learningPath: modules.map((m, i) => ({
      id: `step-${i + 1}`,
      title: `读懂${m.title}`,
      kind: 'module',
      whyFirst: `${m.title} 是后面各步的基础。`,
      afterReading: `知道 ${m.title} 在做什么。`,
      estimatedMinutes: 5,
      ...(m.keyFiles[0] ? { filePath: m.keyFiles[0], startLine: 1, endLine: 5 } : {}),
    })),
    concepts: [{ term: '调度', moduleId: 'm1', explanation: '决定先做什么。' }],
    keyFunctions: [],
  };
}

function defaultTranslation(request) {
  const payload = request.user.slice(request.user.indexOf('\n\n') + 2);
  try {
    return JSON.parse(payload);
  } catch {
    return {};
  }
}

/** The files whose excerpts a representation prompt carries. */
function excerptFiles(user) {
  return [...user.matchAll(/^### 源码文件: (\S+) \((\d+) 行\)$/gm)].map((m) => ({ path: m[1], lines: Number(m[2]) }));
}

function defaultRepBrief(request) {
  const name = (/- 工程名称：(.*)/.exec(request.user)?.[1] ?? 'project').trim();
  const files = excerptFiles(request.user).map((f) => f.path);
  return {
    title: `${name} · 脚本模型精简描述`,
    headline: `${name} 由脚本模型研读源码后提炼。`,
    analogy: '像一位熟悉代码的向导。',
    problemSolved: '没有它，开发者要逐个文件摸索入口与调用链。',
    functionalSummary: '脚本模型给出的功能综述。',
    structuralSummary: '脚本模型给出的结构综述。',
    techBase: 'Scripted',
    coreFunctions: files.slice(0, 2).map((path, i) => ({ name: `功能 ${i + 1}`, description: `由 ${path} 承担。`, whyNeeded: '入口所在。', keyFiles: [path] })),
    workflowSteps: [{ step: 1, title: '启动', description: '从入口文件开始。' }],
    keyFeatures: ['脚本模型特性'],
    architectureLayers: ['入口层', '核心层', '存储层'],
  };
}

const DIMENSIONS = ['function', 'workflow', 'structure', 'boundary', 'primitive'];

function defaultRepParagraphs(request) {
  const files = excerptFiles(request.user);
  return {
    paragraphs: DIMENSIONS.map((dimension, i) => {
      const file = files[i % Math.max(files.length, 1)];
      return {
        id: `p${i + 1}`,
        index: i + 1,
        title: `第 ${i + 1} 段 · 模型透视 ${i + 1}`,
        dimension,
        // A citation in the text as well as in the anchors, on other lines.
        content: `### 🎯 一、概念本质与前置背景（为什么需要？）\n模型段落 ${i + 1}${file ? `，依据 [FACT:${file.path}:${Math.min(4, file.lines)}-${Math.min(6, file.lines)}]` : ''}。`,
        keyFiles: file ? [file.path] : [],
        keySymbols: [`symbol${i + 1}`],
        factAnchors: file ? [{ path: file.path, startLine: 1, endLine: Math.min(3, file.lines), label: '模型锚点' }] : [],
      };
    }),
  };
}

function defaultRepTopics(request) {
  const files = excerptFiles(request.user).map((f) => f.path);
  return {
    topics: [1, 2, 3].map((n) => ({
      id: `topic-${n}`,
      title: `模型主题 ${n} (Topic ${n})`,
      tag: ['核心引擎', '状态动力', '核心基石'][n - 1],
      architectureRole: `模型主题 ${n} 的架构角色。`,
      description: `### 🎯 一、业务使命与核心定位\n模型主题 ${n}。`,
      sourceFiles: files.slice(0, 2),
      complexityScore: 6 - n,
      minChaptersNeeded: 3 + n,
    })),
  };
}

/** Four layers and, for a function, one note per non-blank line of the snippet by its absolute number. */
function defaultFourLayer(request) {
  const symbol = (/目标符号 \/ 关注重点：(.*)/.exec(request.user)?.[1] ?? '代码').trim();
  const answer = {
    architectureContext: `**${symbol}** 位于脚本项目的核心层。`,
    responsibility: `${symbol} 负责脚本模型给出的职责。`,
    codeDeepDive: `${symbol} 的执行步骤由脚本模型讲解。`,
    designRationale: `${symbol} 的设计权衡由脚本模型说明。`,
    summary: `${symbol} 的精要概括。`,
  };
  if (!request.user.includes('解读对象类型：function')) return answer;
  const start = Number(/行范围：L(\d+)/.exec(request.user)?.[1] ?? 1);
  const code = /按句解释只能针对以下内容）：\n```[^\n]*\n([\s\S]*?)\n```\n/.exec(request.user)?.[1] ?? '';
  const lineByLine = code
    .split('\n')
    .map((line, i) => ({ lineNumber: start + i, sourceLine: line, explanation: `第 ${start + i} 行：脚本注释。` }))
    .filter((note) => note.sourceLine.trim() !== '');
  return { ...answer, lineByLine };
}

const DEFAULTS = {
  fourLayer: defaultFourLayer,
  codeSelection: () => ({ professional: '脚本模型的专业解读。', plainExplanation: '脚本模型的大白话。', metaphor: '像一条分拣传送带。' }),
  readerSelection: () => ({ professional: '脚本模型的选段解读。', plainExplanation: '选段的大白话。', metaphor: '像图书馆的借还台。' }),
  deepDive: () => ({ deepDive: '### 深入\n脚本模型的深入解读。' }),
  repBrief: defaultRepBrief,
  repParagraphs: defaultRepParagraphs,
  repTopics: defaultRepTopics,
  followUp: () => '**追问解答**：脚本模型沿着源码回答了这个问题。',
  comprehension: () => '### ⚡ 核心目的是什么？\n脚本模型的大白话速览。',
  outline: defaultOutline,
  topic: defaultOutline,
  chapter: defaultChapter,
  polish: defaultPolish,
  frontmatter: defaultFrontMatter,
  repair: defaultRepair,
  map: defaultMap,
  translation: defaultTranslation,
  other: () => 'ok',
};

function render(value, request) {
  const answer = typeof value === 'function' ? value(request) : value;
  return typeof answer === 'string' ? answer : JSON.stringify(answer);
}

function answerFor(scenario, request) {
  const kind = request.of;
  if (kind === 'chapter' && scenario.chapters) {
    const order = /第\s*(\d+)\s*章|Chapter (\d+)/.exec(/章节：(.*)/.exec(request.user)?.[1] ?? '');
    const own = order && scenario.chapters[order[1] ?? order[2]];
    if (own !== undefined) return render(own, request);
  }
  if (scenario[kind] !== undefined) return render(scenario[kind], request);
  return render((DEFAULTS[kind] ?? DEFAULTS.other)(request, scenario), request);
}

// ------------------------------------------------------------------- faults

function matches(rule, request) {
  if (rule.kind && rule.kind !== request.kind && rule.kind !== request.of) return false;
  return !rule.match || `${request.system}\n${request.user}`.includes(rule.match);
}

/** Every rule counts the requests it matches; the first rule whose window the request falls in applies. */
function takeFault(rules, request) {
  let fault = null;
  for (const rule of rules) {
    if (!matches(rule, request)) continue;
    rule.seen = (rule.seen ?? 0) + 1;
    const skip = rule.skip ?? 0;
    const times = rule.times ?? 1;
    if (!fault && rule.seen > skip && rule.seen <= skip + times) fault = rule.fault;
  }
  return fault;
}

// --------------------------------------------------------------------- peer

export async function startScriptedPeer({ scenario = {}, scenarioFile, models = ['deepseek-chat'] } = {}) {
  const initial = scenarioFile ? JSON.parse(readFileSync(scenarioFile, 'utf8')) : { ...scenario };
  const state = { scenario: { ...initial }, rules: [...(initial.faults ?? [])] };
  const holds = new Script();
  const requests = [];
  const waiters = [];

  const notify = () => {
    for (const waiter of [...waiters]) {
      const count = requests.filter((r) => r.kind === waiter.kind || r.of === waiter.kind).length;
      if (count >= waiter.count) {
        waiters.splice(waiters.indexOf(waiter), 1);
        waiter.resolve();
      }
    }
  };

  const peer = await startServer(async (req, res, entry) => {
    const path = req.url.split('?')[0];
    if (req.method === 'GET' && path === '/v1/models') {
      return sendJson(res, 200, { object: 'list', data: models.map((id) => ({ id, object: 'model', created: 1, owned_by: 'peer' })) });
    }
    if (req.method !== 'POST' || path !== '/v1/chat/completions') {
      return sendJson(res, 404, { error: { message: `no route ${req.method} ${path}`, type: 'not_found_error' } });
    }
    const request = classifyRequest(entry.body);
    const record = { kind: request.kind, of: request.of, system: request.system, user: request.user, body: entry.body, entry, receivedAt: performance.now(), answeredAt: 0 };
    res.on('finish', () => (record.answeredAt = performance.now()));
    // A client that hangs up before the answer is complete stopped the request.
    res.on('close', () => (record.aborted = !res.writableFinished));
    requests.push(record);
    notify();

    const fault = takeFault(state.rules, request) ?? {};
    if (state.scenario.delayMs) await sleep(state.scenario.delayMs);
    if (fault.delayMs) await sleep(fault.delayMs);
    if (fault.hold) await holds.gate();
    if (res.destroyed) return;
    if (fault.stall) return;
    if (fault.reset) return res.socket?.destroy();
    if (fault.raw !== undefined) return answerChat(res, entry, { raw: fault.raw, status: fault.status, contentType: fault.contentType });
    if (fault.status) {
      const headers = fault.retryAfter !== undefined ? { 'Retry-After': String(fault.retryAfter) } : undefined;
      return answerChat(res, entry, { status: fault.status, message: fault.message ?? `injected ${fault.status}`, headers });
    }
    if (fault.cut) {
      const body = JSON.stringify({ id: 'chatcmpl-peer', object: 'chat.completion', created: 1, model: entry.body?.model, choices: [{ index: 0, message: { role: 'assistant', content: answerFor(state.scenario, request) }, finish_reason: 'stop' }] });
      res.writeHead(200, { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(body) });
      res.write(body.slice(0, Math.floor(body.length / 2)));
      return setTimeout(() => res.destroy(), 20);
    }
    if (fault.text !== undefined) return answerChat(res, entry, { text: fault.text });
    if (fault.noChoices || fault.nullContent) {
      const choices = fault.noChoices ? [] : [{ index: 0, message: { role: 'assistant', content: null }, finish_reason: 'stop' }];
      return sendJson(res, 200, { id: 'chatcmpl-peer', object: 'chat.completion', created: 1, model: entry.body?.model, choices });
    }
    if (fault.chunks) return answerChat(res, entry, { chunks: fault.chunks, gate: fault.gate, delayMs: fault.delayMs }, holds);
    if (fault.empty) return answerChat(res, entry, { text: '' });
    if (fault.short) return answerChat(res, entry, { text: '太短了。' });
    if (fault.invalidJson) return answerChat(res, entry, { text: '这不是 JSON {"broken": ' });
    const text = answerFor(state.scenario, request);
    if (fault.truncate) return answerChat(res, entry, { text: text.slice(0, Math.floor(text.length / 2)), finishReason: 'length' });
    if (fault.unfinished) return answerChat(res, entry, { text: text.slice(0, Math.floor(text.length / 2)), end: false });
    if (fault.finishReason !== undefined) return answerChat(res, entry, { text, finishReason: fault.finishReason });
    if (fault.oversize) return answerChat(res, entry, { text: text + '\n\n' + '填充文字。'.repeat(Math.ceil(Math.max(0, fault.oversize - text.length) / 5)) });
    return answerChat(res, entry, { text });
  });

  return {
    ...peer,
    /** Every chat request with its kind, in arrival order. */
    requests,
    requestsOf: (kind) => requests.filter((r) => r.kind === kind || (kind !== 'fallback' && r.of === kind)),
    /** Adds fault rules (same form as the scenario's). */
    fault: (...rules) => state.rules.push(...rules),
    /** Replaces parts of the scenario. */
    setScenario: (patch) => Object.assign(state.scenario, patch),
    /** Lets one held request answer. */
    release: () => holds.release(),
    /** How many requests are held now. */
    held: () => holds.waiters.length,
    /** Resolves once `count` requests of `kind` have arrived in all. */
    waitFor: (kind, count = 1) =>
      new Promise((resolve) => {
        waiters.push({ kind, count, resolve });
        notify();
      }),
    /** Forgets the requests and the faults and goes back to the scenario the peer started with. */
    reset: () => {
      requests.length = 0;
      state.scenario = { ...initial };
      state.rules = [];
    },
  };
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  runStandalone(() => startScriptedPeer({ scenarioFile: process.argv[2] }));
}
