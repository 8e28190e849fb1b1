// @vitest-environment node
import { beforeEach, describe, expect, it } from 'vitest';
import { MOCK_BOOK_PATH, MOCK_DATA_DIR, MOCK_SOURCE, mockInvoke, resetMockAccountState } from './mock';
import type { AccountState, LoadedBook, ProjectMap } from './types';

beforeEach(() => resetMockAccountState());

describe('mockInvoke', () => {
  it('the fixture source has eight lines and a final line break', () => {
    expect(MOCK_SOURCE.split('\n')).toHaveLength(9);
    expect(MOCK_SOURCE.split('\n')[4]).toBe('');
  });

  it.each<[string, Record<string, unknown> | undefined, unknown]>([
    ['read_source_snippet_command', { startLine: 0 }, { path: 'src/main.rs', startLine: 1, endLine: 8, content: MOCK_SOURCE, language: 'rust' }],
    ['read_source_snippet_command', { filePath: 'x.rs', startLine: 3, endLine: 4 }, { path: 'x.rs', startLine: 3, endLine: 4, content: MOCK_SOURCE, language: 'rust' }],
    ['clone_git_repository_command', { url: 'u' }, { sourcePath: 'G:/mock/cloned-repo', projectName: 'cloned-repo' }],
    ['clone_git_repository_command', { url: 'u', targetDir: '/t' }, { sourcePath: '/t', projectName: 'cloned-repo' }],
    ['get_llm_config', undefined, {}],
    ['save_book_outline_command', { sourcePath: 's' }, {}],
    ['delete_book_command', { bookPath: 'b' }, undefined],
    ['load_reading_state_command', { bookPath: 'b' }, null],
    ['get_api_key_status', undefined, { configured: true }],
    ['get_export_settings', undefined, { exportDirectory: null, defaultMode: 'markdown', defaultDirectoryHint: '应用默认导出目录' }],
    ['search_unified_knowledge_command', { query: 'q' }, { query: 'q', total: 0, items: [] }],
    ['search_unified_knowledge_command', {}, { query: '', total: 0, items: [] }],
    ['delete_book_note_command', {}, true],
    ['export_book_notes_markdown_command', {}, '# Mock Exported Notes\n\n*暂无笔记*'],
    ['set_data_directory_command', { directory: '/elsewhere' }, expect.objectContaining({
      currentDataDir: MOCK_DATA_DIR,
      booksDir: `${MOCK_DATA_DIR}/books`,
      projectsDir: `${MOCK_DATA_DIR}/projects`,
      isCustom: false,
    })],
  ])('%s %j', async (command, args, expected) => {
    await expect(mockInvoke(command, args)).resolves.toEqual(expected);
  });

  it('answers the scan with the given path or the fixture path', async () => {
    const own = (await mockInvoke('scan_project_command', { sourcePath: '/p' })) as { sourcePath: string };
    const fallback = (await mockInvoke('scan_project_command', { sourcePath: '' })) as Record<string, unknown>;
    expect(own.sourcePath).toBe('/p');
    expect(fallback).toMatchObject({ sourcePath: 'fixtures/sample-project', totalLines: 15, directoryTree: 'src/\n  main.rs\nREADME.md' });
  });

  it.each([
    ['load_project_map_command', 'book-heuristic'],
    ['rebuild_project_map_command', 'book-heuristic'],
    ['load_project_map_for_source_command', 'scan-heuristic'],
    ['build_project_map_from_scan_command', 'scan-heuristic'],
    ['generate_project_map_command', 'scan-heuristic'],
  ])('answers %s with a whole map of the fixture project', async (command, mapSource) => {
    const map = (await mockInvoke(command, { sourcePath: 's', bookPath: 'b' })) as ProjectMap;
    expect(map.mapSource).toBe(mapSource);
    const moduleIds = map.modules.map((module) => module.id);
    expect(map.layers.flatMap((layer) => layer.moduleIds)).toEqual(moduleIds);
    expect(map.learningPath.map((step) => step.id)).toEqual(['overview', ...moduleIds]);
    expect(map.keyFunctions.map((fn) => [fn.name, fn.startLine, fn.endLine])).toEqual([
      ['main', 1, 4],
      ['greet', 6, 8],
    ]);
    expect(map.diagrams.dataFlow).toContain('mod_entry --> mod_0_src');
  });

  it('saves a map without keeping it', async () => {
    await expect(mockInvoke('save_project_map_command', { sourcePath: 's', map: {} })).resolves.toBeNull();
  });

  it('answers the fixture book with its markers and a minimal state', async () => {
    const book = (await mockInvoke('load_book_command', { bookPath: 'anything' })) as LoadedBook;
    expect(book.bookPath).toBe(MOCK_BOOK_PATH);
    expect(book.state).toEqual({ phase: 'done', completedChapterIds: ['ch-1', 'ch-2'] });
    expect(book).not.toHaveProperty('fullBookContent');
    expect(book.chapters[0].content).toContain('[FACT:src/main.rs:1-8]');
    expect(book.chapters[0].content).toContain('[INFERENCE]');
    expect(book.chapters[0].content).toContain('```mermaid');
    expect(book.chapters[1].content).toContain('[FACT:src/main.rs:6-8]');
  });

  it('builds answers anew at each call but hands back the caller note', async () => {
    const a = await mockInvoke('load_book_command');
    const b = await mockInvoke('load_book_command');
    expect(a).not.toBe(b);
    const note = { id: 'n' };
    await expect(mockInvoke('save_book_note_command', { note })).resolves.toBe(note);
  });

  it('export paths use the chosen folder or the fixture folder', async () => {
    const epub = (await mockInvoke('export_book_epub_command', {})) as { exportPath: string; format: string };
    const pdf = (await mockInvoke('export_book_pdf_command', { customExportDir: '/out' })) as { exportPath: string; format: string };
    expect(epub.exportPath).toMatch(/^fixtures\/v0\.5-sample-book\/exports\/sample-book-\d+\.epub$/);
    expect(pdf).toMatchObject({ format: 'pdf' });
    expect(pdf.exportPath).toMatch(/^\/out\/sample-book-\d+\.pdf$/);
  });

  it('keeps the account record across calls until reset', async () => {
    const state = async () => (await mockInvoke('account_get_state')) as AccountState;
    expect(await state()).toMatchObject({ loggedIn: false, user: null, apiBase: 'http://127.0.0.1:8787' });
    await expect(mockInvoke('account_verify_code', { identifier: 'a', code: '1' })).resolves.toHaveProperty('access_token');
    expect(await state()).toMatchObject({ loggedIn: true, user: {} });
    await expect(mockInvoke('account_set_api_base', { apiBase: 42 })).resolves.toEqual({ ok: true });
    expect((await state()).apiBase).toBe('http://127.0.0.1:8787');
    await mockInvoke('account_set_api_base', { apiBase: 'https://acct.example' });
    await mockInvoke('account_logout');
    expect(await state()).toMatchObject({ loggedIn: false, user: null, apiBase: 'https://acct.example' });
    resetMockAccountState();
    expect(await state()).toMatchObject({ loggedIn: false, apiBase: 'http://127.0.0.1:8787' });
  });
});
