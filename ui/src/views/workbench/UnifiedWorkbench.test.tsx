import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import i18n from '../../app/i18n';
import { SAMPLE_SOURCE_PATH } from '../../api/sample';
import { fail, installFakeShell, removeFakeShell, type FakeShell } from '../settings/testShell';
import { generateAdaptiveParagraphs } from './heuristics/paragraphs';
import { GENERAL_SCAN, scanOf } from './heuristics/testScans';
import { generateProjectTopics } from './heuristics/topics';
import { extractProjectBrief } from './heuristics/brief';
import { failureScope, rememberModelFailure, settingsFingerprint } from '../../llm/failureMemory';
import { resolveLlmSettings } from '../../llm/settings';
import { writeRepresentationCache } from './representation/cache';
import { generateRepresentation } from './representation/generate';
import { UnifiedWorkbench, type UnifiedWorkbenchProps } from './UnifiedWorkbench';

// The viewer's highlighting is not what these tests look at.
vi.mock('../../markdown/highlight', () => ({ highlightCodeLines: async () => null, highlightsOffThread: () => false, prepareHighlighting: () => undefined }));
// The generator has tests of its own against the scripted model peer.
vi.mock('./representation/generate', () => ({ generateRepresentation: vi.fn() }));
const LOCAL_MODEL = { activeProviderId: 'ollama', providers: { ollama: { baseUrl: 'http://127.0.0.1:9/v1', model: 'qwen' } } };

const FILES: Record<string, string> = {
  'src/main.ts': 'export function bootstrapApp() {}\n' + Array.from({ length: 40 }, (_, i) => `// line ${i + 2}`).join('\n'),
  'src/commands/transfer.ts': 'export class TransferCommand {}\n',
  'docs/README.md': '# Ledger Docs\nDocumentation for the ledger service lives here.',
  'README.md': '# Ledger\nBalanced books for small teams, audited every night.',
};

let shell: FakeShell;
let llmConfig: unknown;

beforeEach(async () => {
  vi.mocked(generateRepresentation).mockReset();
  await i18n.changeLanguage('zh-CN');
  window.localStorage.clear();
  llmConfig = { activeProviderId: 'deepseek', providers: {} };
  shell = installFakeShell({
    list_project_files_command: () => ({
      files: ['README.md', 'src/main.ts', 'src/commands/transfer.ts', 'src/services/ledger.ts'],
      fileCount: 4,
      truncated: false,
      entryFiles: ['src/main.ts'],
    }),
    read_source_file_command: (args) => {
      const content = FILES[args.filePath as string];
      if (content === undefined) throw `File not found: ${args.filePath as string}`;
      return { path: args.filePath, content, totalLines: content.split('\n').length, language: 'typescript' };
    },
    get_llm_config: () => llmConfig,
    get_api_key: () => '',
  });
});

afterEach(() => {
  cleanup();
  removeFakeShell();
});

function renderWorkbench(props: Partial<UnifiedWorkbenchProps> = {}) {
  const all: UnifiedWorkbenchProps = { scanResult: GENERAL_SCAN, projectBooks: [], ...props };
  const view = render(<UnifiedWorkbench {...all} />);
  return { rerender: (more: Partial<UnifiedWorkbenchProps>) => view.rerender(<UnifiedWorkbench {...all} {...more} />) };
}

const tab = (name: RegExp) => screen.getByRole('tab', { name });

describe('UnifiedWorkbench', () => {
  it('shows the heuristic tiers at once, the brief fed by the README that comes first in the scan', async () => {
    const scan = { ...GENERAL_SCAN, sourceFiles: ['docs/README.md', 'README.md', ...GENERAL_SCAN.sourceFiles.slice(1)] };
    renderWorkbench({ scanResult: scan });
    expect(screen.getByText('💡 基础大纲预览')).toBeTruthy();
    expect(screen.getByRole('heading', { level: 2 }).textContent).toBe('ledger-api 架构与功能透视概览');
    expect(await screen.findByRole('heading', { name: 'Ledger Docs 架构与功能透视概览' })).toBeTruthy();
    expect(shell.callsOf('read_source_file_command').map((a) => a.filePath)).toContain('docs/README.md');
    expect(shell.callsOf('read_source_file_command').map((a) => a.filePath)).not.toContain('README.md');
    expect(screen.getByText('100% 本地优先 · 源码不离机')).toBeTruthy();
  });

  it('shows a cached set for an unchanged scan, marked as model-built, without asking the model', async () => {
    llmConfig = LOCAL_MODEL;
    const brief = { ...extractProjectBrief(GENERAL_SCAN), title: '缓存中的简述' };
    writeRepresentationCache(GENERAL_SCAN.sourcePath, GENERAL_SCAN.sourceHash, {
      brief,
      paragraphs: generateAdaptiveParagraphs(GENERAL_SCAN),
      topics: generateProjectTopics(GENERAL_SCAN).slice(0, 2),
      generatedAt: '2026-01-01T00:00:00Z',
      isAiGenerated: true,
      modelId: 'm',
    });
    renderWorkbench();
    expect(screen.getByText('✨ AI 深度透视')).toBeTruthy();
    expect(screen.getByRole('heading', { level: 2 }).textContent).toBe('缓存中的简述');
    expect(tab(/包含主题/).textContent).toContain('2 个主题');
    // A start would follow the settings read through promises only, which are
    // over before any timer runs: a short quiet period shows that none came.
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(generateRepresentation).not.toHaveBeenCalled();
  });

  it('words the tiers the model did not write in the interface language of now, keeping what the model wrote', async () => {
    llmConfig = LOCAL_MODEL;
    // Stored while the interface was Chinese: the model wrote the brief, the other tiers fell back.
    writeRepresentationCache(GENERAL_SCAN.sourcePath, GENERAL_SCAN.sourceHash, {
      brief: { ...extractProjectBrief(GENERAL_SCAN), title: '模型写的简述' },
      paragraphs: generateAdaptiveParagraphs(GENERAL_SCAN, 'zh-CN'),
      topics: generateProjectTopics(GENERAL_SCAN, 'zh-CN'),
      generatedAt: '2026-01-01T00:00:00Z',
      isAiGenerated: true,
      modelId: 'm',
      modelTiers: ['brief'],
    });
    await act(() => i18n.changeLanguage('en-US'));
    renderWorkbench();
    expect(screen.getByRole('heading', { level: 2 }).textContent).toBe('模型写的简述');
    fireEvent.click(tab(/Core Topics/));
    expect(screen.getByRole('heading', { level: 2 }).textContent).toBe(generateProjectTopics(GENERAL_SCAN, 'en-US')[0].title);
    expect(document.querySelector('.tier-reading')?.textContent).not.toMatch(/[\u4e00-\u9fff]/);
  });

  it('with a model at hand and nothing cached it starts by itself; a tier that fell back is named and not marked', async () => {
    llmConfig = LOCAL_MODEL;
    const topics = generateProjectTopics(GENERAL_SCAN).slice(0, 3);
    vi.mocked(generateRepresentation).mockResolvedValue({
      brief: { ...extractProjectBrief(GENERAL_SCAN), title: '模型写的简述' },
      paragraphs: generateAdaptiveParagraphs(GENERAL_SCAN),
      topics,
      generatedAt: '2026-01-01T00:00:00Z',
      isAiGenerated: true,
      modelId: 'qwen',
      modelTiers: ['brief', 'topics'],
      fallbacks: { paragraphs: 'refused by the provider' },
    });
    renderWorkbench();
    expect(await screen.findByRole('heading', { name: '模型写的简述' })).toBeTruthy();
    expect(generateRepresentation).toHaveBeenCalledTimes(1);
    expect(screen.getByText('✨ AI 深度透视')).toBeTruthy();
    expect(document.querySelector('.workbench-ai-error')?.textContent).toBe(
      '⚠️ 3~5段透视 未能由 AI 生成，当前显示基础推导：refused by the provider',
    );
    fireEvent.click(tab(/3~5段透视/));
    expect(screen.getByText('覆盖主入口、调用时序、分层架构、边界防御与底层原语 5 大核心维度')).toBeTruthy();
  });

  it('without a model it waits for the trigger, and shows why a generation failed', async () => {
    vi.mocked(generateRepresentation).mockRejectedValue(new Error('大模型 API Key 无效或未配置'));
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    renderWorkbench();
    // The decision follows the model settings through promises only: once
    // they were asked for, a short quiet period shows that no start came.
    await waitFor(() => expect(shell.callsOf('get_llm_config')).not.toHaveLength(0));
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(generateRepresentation).not.toHaveBeenCalled();
    expect(screen.getByText('点击启动与 AI 深度交互，如同生成书籍一样完整推演各层透视')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: '✨ 启动 AI 全景透视' }));
    await waitFor(() => expect(document.querySelector('.workbench-ai-error')?.textContent).toBe('⚠️ 大模型 API Key 无效或未配置。'));
    expect(screen.getByText('💡 基础大纲预览')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: '关闭' }));
    expect(document.querySelector('.workbench-ai-error')).toBeNull();
  });

  it('a generation that failed is said again on the next visit, not sent again, until the user asks or the model changes', async () => {
    llmConfig = LOCAL_MODEL;
    vi.mocked(generateRepresentation).mockRejectedValue(new Error('模型服务返回 HTTP 503。'));
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    renderWorkbench();
    await waitFor(() => expect(document.querySelector('.workbench-ai-error')?.textContent).toBe('⚠️ 模型服务返回 HTTP 503。'));
    expect(generateRepresentation).toHaveBeenCalledTimes(1);

    // The next visit (the page drawn anew) says the earlier failure without a request.
    cleanup();
    renderWorkbench();
    await waitFor(() => expect(document.querySelector('.workbench-ai-error')?.textContent).toMatch(/^⚠️ 上一次 AI 透视失败：模型服务返回 HTTP 503。/));
    expect(generateRepresentation).toHaveBeenCalledTimes(1);
    fireEvent.click(screen.getByRole('button', { name: '✨ 启动 AI 全景透视' }));
    await waitFor(() => expect(generateRepresentation).toHaveBeenCalledTimes(2));

    // Other model settings: asked again by itself.
    cleanup();
    llmConfig = { activeProviderId: 'ollama', providers: { ollama: { baseUrl: 'http://127.0.0.1:9/v1', model: 'another' } } };
    renderWorkbench();
    await waitFor(() => expect(generateRepresentation).toHaveBeenCalledTimes(3));
  });

  it('a tier that fell back is called a fallback, with its failure and a way to ask again, on every visit', async () => {
    llmConfig = LOCAL_MODEL;
    const wrongShape = { kind: 'wrongShape' as const, fields: ['topics'] };
    const stored = {
      brief: { ...extractProjectBrief(GENERAL_SCAN), title: '模型写的简述' },
      paragraphs: generateAdaptiveParagraphs(GENERAL_SCAN),
      topics: generateProjectTopics(GENERAL_SCAN),
      generatedAt: '2026-01-01T00:00:00Z',
      isAiGenerated: true,
      modelId: 'qwen',
      modelTiers: ['brief' as const, 'paragraphs' as const],
      fallbacks: { topics: wrongShape },
    };
    writeRepresentationCache(GENERAL_SCAN.sourcePath, GENERAL_SCAN.sourceHash, stored);
    rememberModelFailure(
      failureScope('topics', GENERAL_SCAN.sourcePath, GENERAL_SCAN.sourceHash),
      settingsFingerprint(await resolveLlmSettings()),
      wrongShape,
    );
    // Home and back: the page is drawn anew twice.
    for (let visit = 0; visit < 2; visit++) {
      cleanup();
      renderWorkbench();
      await waitFor(() => expect(shell.callsOf('get_llm_config').length).toBeGreaterThan(visit));
      expect(screen.getByText('✨ AI 深度透视')).toBeTruthy();
      fireEvent.click(tab(/包含主题/));
      const badge = document.querySelector('.workbench-ai-badge');
      expect(badge?.textContent).toBe('⚠️ 后备内容：基础推导');
      expect(document.querySelector('.workbench-ai-hint')).toBeNull();
      expect(document.querySelector('.workbench-ai-error')?.textContent).toBe(
        '⚠️ 包含主题 未能由 AI 生成，当前显示基础推导：回复的结构与要求不符（topics）。请重试；若仍如此，请换用更能遵循 JSON 指令的模型。',
      );
    }
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(generateRepresentation).not.toHaveBeenCalled();

    // Asking again asks for that tier alone, from what shows now.
    vi.mocked(generateRepresentation).mockResolvedValue({ ...stored, modelTiers: ['brief', 'paragraphs', 'topics'], fallbacks: {} });
    fireEvent.click(screen.getByRole('button', { name: '重新请求' }));
    await waitFor(() => expect(document.querySelector('.workbench-ai-badge')?.textContent).toBe('✨ AI 深度透视'));
    expect(vi.mocked(generateRepresentation).mock.calls[0][0]).toMatchObject({ tiers: ['topics'], earlier: { modelTiers: ['brief', 'paragraphs'] } });
    expect(document.querySelector('.workbench-ai-error')).toBeNull();
  });

  it('each tier that fell back is said with its own cause, its requests and what to do; tiers that failed alike are said once', async () => {
    llmConfig = LOCAL_MODEL;
    await act(() => i18n.changeLanguage('en-US'));
    const outage = { kind: 'status' as const, status: 503, providerMessage: 'overloaded', requests: 3 };
    const cases: [string, Record<string, unknown>, string[]][] = [
      [
        'three causes',
        { brief: { kind: 'wrongShape', fields: ['headline'], requests: 2 }, paragraphs: { kind: 'cutOff', requests: 1 }, topics: outage },
        [
          'Brief could not be written by the AI and show the quick outline: The reply did not have the expected form (headline) (2 requests sent). Try again; if it keeps happening, choose a model that follows JSON instructions more reliably.',
          '3–5 Paragraphs could not be written by the AI and show the quick outline: The reply was cut off at the output limit before it was finished (1 request sent). Try again; if it keeps happening, choose a model with a larger output limit.',
          'Core Topics could not be written by the AI and show the quick outline: The model service answered HTTP 503: overloaded (3 requests sent). The service is unavailable or overloaded at the moment; try again in a while.',
        ],
      ],
      [
        'one cause',
        { paragraphs: outage, topics: outage },
        ['3–5 Paragraphs / Core Topics could not be written by the AI and show the quick outline: The model service answered HTTP 503: overloaded (3 requests sent).'],
      ],
    ];
    for (const [, fallbacks, lines] of cases) {
      cleanup();
      window.localStorage.clear();
      vi.mocked(generateRepresentation).mockResolvedValue({
        brief: extractProjectBrief(GENERAL_SCAN),
        paragraphs: generateAdaptiveParagraphs(GENERAL_SCAN),
        topics: generateProjectTopics(GENERAL_SCAN),
        generatedAt: '2026-01-01T00:00:00Z',
        isAiGenerated: true,
        modelId: 'qwen',
        modelTiers: (['brief', 'paragraphs', 'topics'] as const).filter((tier) => !fallbacks[tier]),
        fallbacks: fallbacks as never,
      });
      // Nothing cached and a model at hand: the generation starts by itself.
      renderWorkbench();
      await waitFor(() => expect(document.querySelector('.workbench-ai-error')).not.toBeNull());
      const said = document.querySelector('.workbench-ai-error')!.textContent!;
      for (const line of lines) expect(said).toContain(line);
      expect(said.split('could not be written')).toHaveLength(lines.length + 1);
    }
  });

  it('a regeneration whose brief fails keeps the earlier brief and says so, not that the reading is complete', async () => {
    llmConfig = LOCAL_MODEL;
    const earlier = { ...extractProjectBrief(GENERAL_SCAN), title: '之前的模型简述' };
    writeRepresentationCache(GENERAL_SCAN.sourcePath, GENERAL_SCAN.sourceHash, {
      brief: earlier,
      paragraphs: generateAdaptiveParagraphs(GENERAL_SCAN),
      topics: generateProjectTopics(GENERAL_SCAN),
      generatedAt: '2026-01-01T00:00:00Z',
      isAiGenerated: true,
      modelId: 'qwen',
      modelTiers: ['brief', 'paragraphs', 'topics'],
    });
    vi.mocked(generateRepresentation).mockImplementation(async ({ earlier: before }) => ({
      ...before!,
      fallbacks: { brief: { kind: 'blank', fields: ['headline', 'functionalSummary'] } },
    }));
    renderWorkbench();
    fireEvent.click(screen.getByRole('button', { name: '✨ 重新让 AI 深度提炼' }));
    await waitFor(() =>
      expect(document.querySelector('.workbench-ai-error')?.textContent).toBe(
        '⚠️ AI 未能重新写出精简描述，保留之前由 AI 写出的版本：回复的结构符合要求，但内容为空（headline, functionalSummary）。请重试；若仍如此，请换用更能遵循 JSON 指令的模型。',
      ),
    );
    expect(screen.getByRole('heading', { level: 2 }).textContent).toBe('之前的模型简述');
    expect(screen.queryByText(/透视提炼完成/)).toBeNull();
  });

  it('opens the source pane at the lines a paragraph anchors, and the brief at line 1 of a file', async () => {
    renderWorkbench();
    fireEvent.click(tab(/3~5段透视/));
    fireEvent.click(screen.getByTitle('在右侧源码中定位 src/main.ts 第 1~35 行'));
    expect(await screen.findByText('已精准定位至第 1~35 行')).toBeTruthy();
    // Rows are drawn block by block, which takes a while on a loaded machine.
    await waitFor(() => expect(document.querySelectorAll('.source-line.highlighted')).toHaveLength(35));
    expect(document.querySelector('.workbench-source-tab')?.textContent).toBe('src/main.ts');

    // A file chip names the file only: the listed path is selected; the brief asks for line 1.
    fireEvent.click(tab(/精简描述/));
    fireEvent.click(screen.getByTitle('在右侧分屏中打开 src/commands/transfer.ts'));
    await waitFor(() => expect(document.querySelector('.workbench-source-tab')?.textContent).toBe('src/commands/transfer.ts'));
    expect(screen.getByText('已精准定位至第 1~1 行')).toBeTruthy();

    fireEvent.click(screen.getByText('关闭源码'));
    expect(document.querySelector('.workbench-source')).toBeNull();
    expect(document.querySelector('.unified-workbench')?.className).toContain('code-collapsed');
  });

  it('draws the source evidence strip between the panes only while cited lines show', async () => {
    renderWorkbench();
    fireEvent.click(screen.getByText('展开源码对照'));
    await waitFor(() => expect(document.querySelector('.workbench-source-tab')?.textContent).toBe('src/main.ts'));
    expect(document.querySelector('.workbench-connector')).toBeNull();
    expect(document.querySelector('.unified-workbench')?.className).not.toContain('with-evidence');

    fireEvent.click(tab(/3~5段透视/));
    fireEvent.click(screen.getByTitle('在右侧源码中定位 src/main.ts 第 1~35 行'));
    await waitFor(() => expect(document.querySelector('.workbench-connector')?.textContent).toBe('源码印证✕ 收起'));
    expect(document.querySelector('.unified-workbench')?.className).toContain('with-evidence');

    // Another file from the quick selector cites nothing.
    fireEvent.change(screen.getByLabelText('快速选择工程源文件'), { target: { value: 'README.md' } });
    await waitFor(() => expect(document.querySelector('.workbench-connector')).toBeNull());
    expect(document.querySelector('.workbench-source')).not.toBeNull();
  });

  it('names after the "/" the open file, else the folder of a project the scan left unnamed', async () => {
    renderWorkbench();
    await waitFor(() => expect(document.querySelector('.workbench-active')?.textContent).toBe('main.ts'));
    expect(document.querySelector('.workbench-subtitle')?.textContent).toBe('左边：4 种透视表现形态 ➔ 右边：项目源码印证 (main.ts)');
    cleanup();

    shell.handlers.list_project_files_command = () => ({ files: [], fileCount: 0, truncated: false, entryFiles: [] });
    const unnamed = { ...GENERAL_SCAN, projectName: '', sourcePath: '/work/ledger/', sourceFiles: [], entryFiles: [] };
    renderWorkbench({ scanResult: unnamed });
    await waitFor(() => expect(shell.callsOf('list_project_files_command')).toHaveLength(2));
    expect(document.querySelector('.workbench-subtitle')?.textContent).toBe('左边：4 种透视表现形态 ➔ 右边：项目源码印证 (ledger)');
    expect(document.querySelector('.workbench-heading')?.getAttribute('title')).toBe(
      'Quorvelant 工作台 / 左边：4 种透视表现形态 ➔ 右边：项目源码印证 (ledger)',
    );
  });

  it('marks only the lines a short file has when an anchor runs past its end', async () => {
    const full = FILES['src/main.ts'];
    FILES['src/main.ts'] = Array.from({ length: 20 }, (_, i) => `// line ${i + 1}`).join('\n');
    try {
      renderWorkbench();
      fireEvent.click(tab(/3~5段透视/));
      fireEvent.click(screen.getByTitle('在右侧源码中定位 src/main.ts 第 1~35 行'));
      expect(await screen.findByText('已精准定位至第 1~20 行')).toBeTruthy();
      await waitFor(() => expect(document.querySelectorAll('.source-line.highlighted')).toHaveLength(20));
    } finally {
      FILES['src/main.ts'] = full;
    }
  });

  it('shows the two comment lines when a file cannot be read', async () => {
    renderWorkbench();
    fireEvent.click(tab(/包含主题/));
    fireEvent.click(screen.getByText('ledger.ts'));
    await waitFor(() => expect(document.querySelectorAll('.source-line')).toHaveLength(2));
    expect(Array.from(document.querySelectorAll('.line-code')).map((e) => e.textContent)).toEqual([
      '// 无法读取源文件: src/services/ledger.ts',
      '// 找不到文件：src/services/ledger.ts',
    ]);
  });

  it('never shows the source pane in the book tier, and a new outline draft switches to it', async () => {
    const view = renderWorkbench();
    fireEvent.click(screen.getByText('展开源码对照'));
    expect(document.querySelector('.workbench-source')).not.toBeNull();
    view.rerender({ bookDraft: { bookId: 'draft-1' } });
    expect(tab(/完整书籍/).getAttribute('aria-selected')).toBe('true');
    expect(document.querySelector('.workbench-source')).toBeNull();
    expect(screen.queryByText('展开源码对照')).toBeNull();
    expect(document.querySelector('.book-shelf-panel')).not.toBeNull();
  });

  it('asks for a topic book with the whole title and the chapter count, then shows the book tier', () => {
    const onStartGenerateTopicBook = vi.fn();
    renderWorkbench({ onStartGenerateTopicBook });
    fireEvent.click(tab(/包含主题/));
    expect(screen.getByText('深入掌握「名称含 “service” 的代码」')).toBeTruthy();
    fireEvent.click(screen.getByText('生成单行本专著 (自适应 7 章)'));
    expect(onStartGenerateTopicBook).toHaveBeenCalledWith(
      '名称含 “service” 的代码',
      7,
    );
    expect(tab(/完整书籍/).getAttribute('aria-selected')).toBe('true');
  });

  it('says plainly that excerpts leave the machine when the model is elsewhere', async () => {
    llmConfig = {
      activeProviderId: 'openai',
      providers: { openai: { providerId: 'openai', apiKey: 'sk-0123456789abcdef', baseUrl: '', model: 'gpt', customModels: [] } },
    };
    renderWorkbench();
    expect(await screen.findByText('源码片段会发送给已配置的模型服务')).toBeTruthy();
    expect(screen.queryByText('100% 本地优先 · 源码不离机')).toBeNull();
    fireEvent.click(screen.getByText('展开源码对照'));
    expect(document.querySelector('.workbench-source-footer')?.textContent).toMatch(/^⚠️/);
  });

  it("follows a language switch in the built-in sample's tiers after they were built", async () => {
    const sample = scanOf({ sourcePath: SAMPLE_SOURCE_PATH, projectName: 'vue3-core' });
    vi.mocked(generateRepresentation).mockResolvedValue({
      brief: extractProjectBrief(sample, null, {}, 'zh-CN'),
      paragraphs: generateAdaptiveParagraphs(sample, 'zh-CN'),
      topics: generateProjectTopics(sample, 'zh-CN'),
      generatedAt: '2026-01-01T00:00:00Z',
      isAiGenerated: true,
      modelId: 'builtin-sample',
      modelTiers: ['brief', 'paragraphs', 'topics'],
    });
    renderWorkbench({ scanResult: sample });
    fireEvent.click(screen.getByRole('button', { name: '✨ 启动 AI 全景透视' }));
    await waitFor(() => expect(screen.getByText('✨ AI 深度透视')).toBeTruthy());
    await act(() => i18n.changeLanguage('en-US'));
    expect(screen.getByRole('heading', { level: 2 }).textContent).toBe('Vue 3 reactive core: architecture and features at a glance');
  });

  it('reads nothing from the host for the built-in sample project', async () => {
    shell.handlers.list_project_files_command = fail('must not be asked');
    renderWorkbench({ scanResult: scanOf({ sourcePath: SAMPLE_SOURCE_PATH, projectName: 'vue3-core' }) });
    fireEvent.click(screen.getByText('展开源码对照'));
    await waitFor(() => expect(document.querySelector('.workbench-source-tab')?.textContent).toBe('packages/reactivity/src/reactive.ts'));
    await act(async () => undefined);
    expect(shell.calls.filter(([name]) => !name.startsWith('get_'))).toEqual([]);
  });
});
