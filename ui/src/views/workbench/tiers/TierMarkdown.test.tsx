import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import type { ReactElement } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import i18n from '../../../app/i18n';
import { GENERAL_SCAN } from '../heuristics/testScans';
import { generateAdaptiveParagraphs } from '../heuristics/paragraphs';
import { generateProjectTopics } from '../heuristics/topics';
import { askParagraphFollowUp } from '../representation/comprehension';
import { AdaptiveParagraphsTier } from './AdaptiveParagraphsTier';
import { ProjectTopicsTier } from './ProjectTopicsTier';

vi.mock('../representation/comprehension', () => ({ askParagraphFollowUp: vi.fn() }));
vi.mock('../../../markdown/highlight', async (original) => ({
  ...(await original<typeof import('../../../markdown/highlight')>()),
  highlightCodeLines: async () => null,
}));

// Model text citing two places, one marker that names no lines, and markup
// that would run code if it were live.
const MODEL_TEXT =
  '调度在 [FACT:src/queue.ts:12-18] 完成，入口见 [FACT:./src/main.ts#L3]。[FACT:nowhere] 不是引用。' +
  '<img src="x" onerror="window.__ran = true"><script>window.__ran = true</script>';

const paragraphs = generateAdaptiveParagraphs(GENERAL_SCAN).map((p, i) => (i === 0 ? { ...p, content: MODEL_TEXT } : p));
const topics = generateProjectTopics(GENERAL_SCAN).map((t, i) => (i === 0 ? { ...t, description: MODEL_TEXT } : t));

beforeEach(async () => {
  await i18n.changeLanguage('zh-CN');
  vi.mocked(askParagraphFollowUp).mockReset();
});
afterEach(cleanup);

describe('fact markers in model-written tier text', () => {
  const panels: [string, (navigate: (path: string, start?: number, end?: number) => void) => ReactElement][] = [
    ['paragraphs', (navigate) => <AdaptiveParagraphsTier paragraphs={paragraphs} onNavigateToFile={navigate} />],
    ['topics', (navigate) => <ProjectTopicsTier topics={topics} onNavigateToFile={navigate} />],
  ];
  it.each(panels)('the %s panel shows them as fact links that open the cited lines', (_name, panel) => {
    const navigate = vi.fn();
    render(panel(navigate));
    const text = document.querySelector('.tier-markdown') as HTMLElement;
    const links = [...text.querySelectorAll('button.fact-link')];
    expect(links.map((link) => link.textContent)).toEqual(['📎 src/queue.ts:12-18', '📎 src/main.ts:3']);
    expect(text.textContent).toContain('[FACT:nowhere] 不是引用。');
    expect(text.textContent).not.toContain('[FACT:src');

    fireEvent.click(links[0]);
    fireEvent.click(links[1]);
    expect(navigate.mock.calls).toEqual([
      ['src/queue.ts', 12, 18],
      ['src/main.ts', 3, 3],
    ]);
    // The sanitiser leaves nothing that runs.
    expect(text.querySelector('script, [onerror]')).toBeNull();
    expect((window as { __ran?: boolean }).__ran).toBeUndefined();
  });

  it('a follow-up answer marks its citations without opening anything', async () => {
    vi.mocked(askParagraphFollowUp).mockImplementation(async ({ onChunk }) => {
      onChunk?.(MODEL_TEXT, MODEL_TEXT);
      return MODEL_TEXT;
    });
    const navigate = vi.fn();
    render(<AdaptiveParagraphsTier paragraphs={paragraphs} onNavigateToFile={navigate} />);
    fireEvent.click(screen.getByRole('button', { name: '🛡️ 极端并发或异常时系统如何防御？' }));
    const answer = await waitFor(() => {
      const shown = document.querySelector('.tier-follow-up-answer');
      expect(shown).not.toBeNull();
      return shown as HTMLElement;
    });
    expect(answer.querySelector('button')).toBeNull();
    expect([...answer.querySelectorAll('.fact-link-broken')].map((cite) => cite.textContent)).toEqual([
      '📎 src/queue.ts:12-18',
      '📎 src/main.ts:3',
    ]);
    expect(answer.querySelector('script, [onerror]')).toBeNull();
  });
});
