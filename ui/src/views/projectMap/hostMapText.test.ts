// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { ProjectMap } from '../../api/types';
import i18n from '../../app/i18n';
import { localizeHostMap, stepKindLabel } from './hostMapText';

// A map as the host writes it for a scan with entry src/main.rs, core module src and a folder module.
const HOST_MAP = {
  version: 1,
  mapSource: 'scan-heuristic',
  overview: { projectName: 'demo', bookTitle: 'demo 项目地图', summary: 'demo 共 3 个源文件、120 行代码。建议先阅读入口与核心模块，再深入子系统。', techStack: [] },
  layers: [
    { id: 'layer-app', name: 'app/ 模块区', description: '聚合 1 个书籍模块，主要覆盖 app 目录下的关键源码。', moduleIds: ['mod-seg-app'] },
    { id: 'layer-src', name: '源码核心层', description: '聚合 2 个书籍模块，主要覆盖 src 目录下的关键源码。', moduleIds: ['mod-entry', 'mod-0-src'] },
  ],
  modules: [
    { id: 'mod-entry', title: '程序入口', summary: '入口文件：src/main.rs、src/cli.rs', coreFocus: '理解程序从哪里启动、主流程如何展开', keyFiles: ['src/main.rs'], dependsOn: [], order: 1 },
    { id: 'mod-0-src', title: 'src', summary: '扫描识别的核心模块：src', coreFocus: 'src 目录/模块下的关键实现与协作关系', keyFiles: ['src/lib.rs'], dependsOn: ['mod-entry'], order: 2 },
    { id: 'mod-seg-app', title: 'app/ 模块区', summary: '按顶层目录聚合的模块：app', coreFocus: '浏览 app 下的主要源文件', keyFiles: ['app/a.rs'], dependsOn: [], order: 3 },
  ],
  learningPath: [
    { id: 'overview', title: '项目概览', kind: 'overview', reason: '先建立全局印象：3 文件 / 120 行 / 技术栈 待识别' },
    { id: 'mod-entry', title: '程序入口', kind: 'module', reason: '理解程序从哪里启动、主流程如何展开' },
    { id: 'mod-0-src', title: 'src', kind: 'module', reason: '建议在 程序入口 之后阅读。' },
    { id: 'mod-seg-app', title: 'app/ 模块区', kind: 'module', reason: '浏览 app 下的主要源文件' },
  ],
} as unknown as ProjectMap;

const t = (key: string, values?: Record<string, unknown>) => i18n.t(key, values ?? {});

describe('a heuristic map in the interface language', () => {
  it('shows bands and the reading order in English, and keeps the Chinese the host wrote', async () => {
    await i18n.changeLanguage('en-US');
    const map = localizeHostMap(HOST_MAP, t, i18n.language);
    expect(map.layers.map((layer) => [layer.name, layer.description])).toEqual([
      ['app/ area', 'Groups 1 module, mainly the key sources in app.'],
      ['Source core', 'Groups 2 modules, mainly the key sources in src.'],
    ]);
    expect(map.learningPath.map((step) => [step.title, step.reason])).toEqual([
      ['Project overview', 'Get the big picture first — files: 3, lines: 120, tech stack: not identified'],
      ['Program entry', 'See where the program starts and how the main flow unfolds'],
      ['src', 'Read after Program entry.'],
      ['app/ area', 'Browse the main source files in app'],
    ]);
    expect(map.modules[0].summary).toBe('Entry files: src/main.rs, src/cli.rs');
    expect(map.overview.bookTitle).toBe('demo project map');
    expect(JSON.stringify(map)).not.toMatch(/\p{Script=Han}/u);

    await i18n.changeLanguage('zh-CN');
    expect(localizeHostMap(HOST_MAP, t, i18n.language)).toEqual(HOST_MAP);
  });

  it('names and describes a region of one top-level file as a file, in English and Japanese', async () => {
    const hostMap = {
      ...HOST_MAP,
      layers: [{ id: 'layer-command.go', name: 'command.go 文件', description: '聚合 1 个书籍模块，主要覆盖 command.go 文件中的关键源码。', moduleIds: ['mod-seg-command.go'] }],
      modules: [
        { id: 'mod-seg-command.go', title: 'command.go 文件', summary: '顶层源文件：command.go', coreFocus: '阅读 command.go 文件的源码', keyFiles: ['command.go'], dependsOn: [], order: 1 },
      ],
      learningPath: [{ id: 'mod-seg-command.go', title: 'command.go 文件', kind: 'module', reason: '阅读 command.go 文件的源码' }],
    } as unknown as ProjectMap;
    const shown = async (language: string) => {
      await i18n.changeLanguage(language);
      const map = localizeHostMap(hostMap, t, i18n.language);
      return [map.layers[0].name, map.layers[0].description, map.modules[0].title, map.modules[0].summary, map.modules[0].coreFocus, map.learningPath[0].title];
    };
    expect(await shown('en-US')).toEqual([
      'command.go (file)',
      'Groups 1 module, mainly the key sources in the file command.go.',
      'command.go (file)',
      'Top-level source file: command.go',
      'Read the source of command.go',
      'command.go (file)',
    ]);
    const japanese = await shown('ja-JP');
    expect(japanese[0]).toBe('command.go ファイル');
    expect(japanese[1]).toBe('1 個のモジュールをまとめ、主に command.go ファイルの主要なソースを扱います。');
    expect(japanese.join(' ')).not.toMatch(/フォルダー|領域|文件/);
  });

  it('words both forms of the summary, the dependency lines as sentences, in every language but Simplified Chinese', async () => {
    // A scan with a dependency summary: the host puts it before the counts.
    const facts = '核心第三方依赖: cryptography, typing_extensions\n核心模块: jwt\n入口文件: 无\n语言分布:\n- Python: 12 文件, 1842 行';
    const withFacts = { ...HOST_MAP, overview: { ...HOST_MAP.overview, summary: `${facts}。demo 共 12 个源文件、1842 行代码。` } } as ProjectMap;
    await i18n.changeLanguage('en-US');
    expect(localizeHostMap(withFacts, t, 'en-US').overview.summary).toBe(
      'Third-party dependencies: cryptography, typing_extensions. Core modules: jwt. No entry file identified. ' +
        'Languages: Python (files: 12, lines: 1,842). demo — source files: 12, lines of code: 1,842.',
    );
    await i18n.changeLanguage('de-DE');
    expect(localizeHostMap(withFacts, t, 'de-DE').overview.summary).toMatch(/^Abhängigkeiten .*Sprachen: Python \(Dateien: 12, Zeilen: 1\.842\)\. demo – Quelldateien: 12, Codezeilen: 1\.842\.$/);

    // Traditional Chinese reads Traditional characters; Simplified keeps the host's text as written.
    await i18n.changeLanguage('zh-TW');
    const tw = localizeHostMap(withFacts, t, 'zh-TW');
    expect(tw.overview.summary).toBe('核心第三方依賴：cryptography、typing_extensions。核心模組：jwt。未識別出入口檔案。語言分佈：Python（12 個檔案，1,842 行）。demo 共 12 個原始檔、1,842 行程式碼。');
    expect(tw.overview.bookTitle).toBe('demo 專案地圖');
    expect(tw.learningPath[0].title).toBe('專案概覽');
    await i18n.changeLanguage('zh-CN');
    expect(localizeHostMap(withFacts, t, 'zh-CN').overview.summary).toBe(withFacts.overview.summary);

    // Markdown and JSON files are listed without lines: the scan counts none of them.
    const docs = { ...withFacts, overview: { ...withFacts.overview, summary: `${facts}\n- Markdown: 9 文件, 0 行。demo 共 12 个源文件、1842 行代码。` } } as ProjectMap;
    await i18n.changeLanguage('zh-TW');
    expect(localizeHostMap(docs, t, 'zh-TW').overview.summary).toContain('Python（12 個檔案，1,842 行）、Markdown（9 個檔案）。');
    await i18n.changeLanguage('zh-CN');
    expect(localizeHostMap(docs, t, 'zh-CN').overview.summary).toContain('Python（12 文件，1842 行）、Markdown（9 文件）');

    // A line the host does not write leaves the summary as stored.
    const odd = { ...HOST_MAP, overview: { ...HOST_MAP.overview, summary: `自定义说明。demo 共 12 个源文件、1842 行代码。` } } as ProjectMap;
    await i18n.changeLanguage('en-US');
    expect(localizeHostMap(odd, t, 'en-US').overview.summary).toBe(odd.overview.summary);
  });

  it('labels the step kinds the host and the sample write, and keeps any other', async () => {
    await i18n.changeLanguage('de-DE');
    expect(['preface', 'chapter', 'overview', 'deep-dive', 'Lesepfad'].map((kind) => stepKindLabel(kind, t))).toEqual([
      'Vorwort',
      'Kapitel',
      'Überblick',
      'Vertiefung',
      'Lesepfad',
    ]);
  });

  it('shows the chapter focus, front matter and reading reasons of a book-made map in German, by chapter title', async () => {
    const bookMap = {
      mapSource: 'book-heuristic',
      overview: { projectName: 'demo' },
      layers: [],
      modules: [
        { id: 'ch-1', title: 'Queue', summary: '', coreFocus: '本章核心模块与关键源码文件', dependsOn: [] },
        { id: 'ch-2', title: 'Worker', summary: 's', coreFocus: 's', dependsOn: ['ch-1'] },
        { id: 'ch-3', title: 'Loop', summary: 's', coreFocus: 's', dependsOn: ['ch-9'] },
      ],
      learningPath: [
        { id: 'preface', title: '前言', kind: 'preface', reason: '了解本书目标与生成声明。' },
        { id: 'ch-1', title: 'Queue', kind: 'chapter', reason: '基础模块，建议优先阅读。' },
        { id: 'ch-2', title: 'Worker', kind: 'chapter', reason: '依赖 ch-1 后再读本章，便于理解上下文。' },
        { id: 'ch-3', title: 'Loop', kind: 'chapter', reason: '按大纲顺序继续阅读。' },
        { id: 'glossary', title: 'My own glossary', kind: 'glossary', reason: '回顾全书关键概念定义。' },
      ],
    } as unknown as ProjectMap;
    await i18n.changeLanguage('de-DE');
    const map = localizeHostMap(bookMap, t, i18n.language);
    expect(map.modules[0].coreFocus).toBe('Die Kernmodule und wichtigen Quelldateien des Kapitels');
    expect(map.learningPath.map((step) => [step.title, step.reason])).toEqual([
      ['Vorwort', 'Was das Buch vorhat und wie es entstanden ist.'],
      ['Queue', 'Eine Grundlage: zuerst lesen.'],
      ['Worker', 'Lesen Sie zuerst Queue; dieses Kapitel baut darauf auf.'],
      ['Loop', 'Lesen Sie in der Reihenfolge der Gliederung weiter.'],
      ['My own glossary', 'Die wichtigsten Begriffe des Buchs, erklärt.'],
    ]);
    // Chinese keeps the host's words; the chapters waited for are named by title, not id.
    await i18n.changeLanguage('zh-CN');
    const zh = localizeHostMap(bookMap, t, i18n.language);
    expect(zh.learningPath[2].reason).toBe('依赖 Queue 后再读本章，便于理解上下文。');
    expect({ ...zh, learningPath: zh.learningPath.filter((step) => step.id !== 'ch-2') }).toEqual({
      ...bookMap,
      learningPath: bookMap.learningPath.filter((step) => step.id !== 'ch-2'),
    });
  });

  it('words the fallback names of a book-made map whose records lack them', async () => {
    const bookMap = {
      mapSource: 'book-heuristic',
      overview: { projectName: '项目', bookTitle: '未命名书籍' },
      layers: [],
      modules: [{ id: 'ch-1', title: '章节', summary: '', coreFocus: 's', dependsOn: [] }],
      learningPath: [],
      conceptDistribution: [
        { term: 'queue', chapterId: '', chapterTitle: '未关联章节' },
        { term: 'loop', chapterId: 'ch-1', chapterTitle: '章节' },
      ],
    } as unknown as ProjectMap;
    await i18n.changeLanguage('en-US');
    const map = localizeHostMap(bookMap, t, i18n.language);
    expect([map.overview.projectName, map.overview.bookTitle, map.modules[0].title]).toEqual(['Project', 'Untitled book', 'Chapter']);
    expect(map.conceptDistribution.map((entry) => entry.chapterTitle)).toEqual(['No linked chapter', 'Chapter']);
    await i18n.changeLanguage('zh-CN');
    expect(localizeHostMap(bookMap, t, i18n.language)).toEqual(bookMap);
  });

  it('words the texts a book-made map keeps as message keys, naming chapters by the titles kept with them', async () => {
    const keyed = {
      mapSource: 'book-heuristic',
      overview: { projectName: '项目', bookTitle: 'Mine', projectNameMessage: { key: 'mapHeuristics.bookMapProject' } },
      layers: [],
      modules: [
        { id: 'ch-1', title: '章节', summary: '', coreFocus: '本章核心模块与关键源码文件', dependsOn: [], titleMessage: { key: 'mapHeuristics.bookMapChapter' }, coreFocusMessage: { key: 'mapHeuristics.chapterFocus' } },
      ],
      learningPath: [
        { id: 'about', title: '关于原项目', kind: 'about', reason: 'x', titleMessage: { key: 'mapHeuristics.aboutTitle' }, reasonMessage: { key: 'mapHeuristics.aboutReason' } },
        { id: 'ch-2', title: 'Worker', kind: 'chapter', reason: '依赖 ch-1、ch-3 后再读本章，便于理解上下文。', reasonMessage: { key: 'mapHeuristics.chapterAfter', titles: ['Queue', 'Loop'] } },
      ],
      conceptDistribution: [{ term: 'q', chapterId: 'x', chapterTitle: '未关联章节', chapterTitleMessage: { key: 'mapHeuristics.bookMapUnlinkedChapter' } }],
    } as unknown as ProjectMap;
    await i18n.changeLanguage('ru-RU');
    const map = localizeHostMap(keyed, t, i18n.language);
    expect(map.learningPath[1].reason).toBe(t('mapHeuristics.chapterAfter', { titles: 'Queue, Loop' }));
    expect(JSON.stringify([map.overview.projectName, map.modules, map.learningPath, map.conceptDistribution].map((part) => JSON.stringify(part).replace(/"\w+Message":\{[^}]*\}/g, '')))).not.toMatch(
      /\p{Script=Han}/u,
    );
    expect(map.learningPath[0].reason).toBe(t('mapHeuristics.aboutReason'));
  });

  it('leaves a model-made map as it is', async () => {
    await i18n.changeLanguage('en-US');
    const model = { ...HOST_MAP, mapSource: 'ai' } as ProjectMap;
    expect(localizeHostMap(model, t, i18n.language)).toBe(model);
  });
});
