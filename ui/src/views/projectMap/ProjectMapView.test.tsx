import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ProjectScanResult } from '../../api/types';
import i18n from '../../app/i18n';
import { ProjectMapView, type ProjectMapViewProps } from './ProjectMapView';
import { testMap } from './testMap';

vi.mock('../../markdown/MermaidDiagram', () => ({
  MermaidDiagram: ({ chart }: { chart: string }) => <pre data-testid="diagram">{chart}</pre>,
}));

const scan = { fileCount: 1234, totalLines: 56789, entryFiles: ['src/main.ts'] } as ProjectScanResult;

beforeEach(async () => {
  await i18n.changeLanguage('en-US');
});
afterEach(cleanup);

function show(props: Partial<ProjectMapViewProps> = {}) {
  const actions = { onSelectChapter: vi.fn(), onOpenFunction: vi.fn(), onOpenFile: vi.fn() };
  const view = render(<ProjectMapView map={testMap()} scan={scan} {...actions} {...props} />);
  return { ...actions, view };
}

const node = (id: string) => document.querySelector(`.pm-node[data-module="${id}"]`) as HTMLElement;
const marks = () => ['main', 'loop', 'queue'].map((id) => node(id).className.replace('pm-node', '').trim());

describe('ProjectMapView', () => {
  it('draws the bands, marks a selection, inspects it and clears it on a second click', () => {
    const { onSelectChapter, onOpenFile } = show({ canJumpToBook: true });
    expect([...document.querySelectorAll('.pm-band-name')].map((e) => e.textContent)).toEqual([
      'Entry layer',
      'Core layer',
      'Other Modules',
    ]);
    expect(document.querySelector('.pm-hero-chips')?.textContent).toContain('56,789 lines');
    expect(document.querySelector('.pm-facts')?.textContent).toContain('Files: 1,234 · Lines: 56,789');
    expect(marks()).toEqual(['', '', '']);

    fireEvent.click(node('loop'));
    expect(marks()).toEqual(['is-downstream', 'is-selected', 'is-upstream']);
    expect(document.querySelector('.pm-inspector-eyebrow')?.textContent).toBe('Core layer');
    fireEvent.click(screen.getByRole('button', { name: 'src/loop.ts' }));
    expect(onOpenFile).toHaveBeenCalledWith('src/loop.ts');
    fireEvent.click(document.querySelector('.pm-inspector-action') as Element);
    expect(onSelectChapter).toHaveBeenCalledWith('loop');

    // A chip only selects; the selected node clicked again clears.
    fireEvent.click(screen.getByRole('button', { name: 'Queue' }));
    expect(marks()).toEqual(['is-dim', 'is-downstream', 'is-selected']);
    fireEvent.click(node('queue'));
    expect(marks()).toEqual(['', '', '']);
    expect(document.querySelector('.pm-inspector-empty')).not.toBeNull();
  });

  it('opens one step at a time with its chapter and source requests, lines defaulting to 1', () => {
    const { onSelectChapter, onOpenFunction } = show({ canJumpToBook: true });
    const heads = () => [...document.querySelectorAll('.pm-step-head')] as HTMLElement[];
    fireEvent.click(heads()[0]);
    expect(heads()[0].textContent).toContain('▾');
    fireEvent.click(screen.getByRole('button', { name: 'View related chapter in book' }));
    expect(onSelectChapter).toHaveBeenLastCalledWith('ch-2');
    fireEvent.click(heads()[1]);
    expect(document.querySelectorAll('.pm-step.is-open')).toHaveLength(1);
    expect(document.querySelector('.pm-step.is-open')?.textContent).toContain('Can Skip: you wrote it');
    // No whyFirst: the Chinese default with the step's number and title.
    expect(document.querySelector('.pm-step.is-open')?.textContent).toContain('Step 2: lay the groundwork for understanding Start here');
    fireEvent.click(screen.getByRole('button', { name: 'View related chapter in book' }));
    expect(onSelectChapter).toHaveBeenLastCalledWith('main');
    fireEvent.click(screen.getByRole('button', { name: '💻 View Source' }));
    expect(onOpenFunction).toHaveBeenLastCalledWith({ filePath: 'src/main.ts', startLine: 1, endLine: 1 });
    fireEvent.click(heads()[1]);
    expect(document.querySelector('.pm-step.is-open')).toBeNull();
  });

  it('without a book offers no chapter button, neither on steps nor in the inspector', () => {
    show();
    fireEvent.click(document.querySelector('.pm-step-head') as Element);
    fireEvent.click(node('main'));
    expect(screen.queryByRole('button', { name: 'View related chapter in book' })).toBeNull();
  });

  it('lists only key functions with real lines, draws diagrams from the modules and drops the symbols tab when none is left', () => {
    const { onOpenFunction, view } = show();
    const tabs = () => [...document.querySelectorAll('.pm-tab')].map((e) => e.getAttribute('data-tab'));
    expect(tabs()).toEqual(['path', 'dependencies', 'dataFlow', 'symbols']);
    fireEvent.click(screen.getByRole('tab', { name: 'Key Symbols' }));
    expect([...document.querySelectorAll('.pm-symbol-link')].map((e) => e.textContent)).toEqual(['runLoop']);
    expect(document.querySelector('.pm-symbol-path')?.textContent).toBe('src/loop.ts:4');
    fireEvent.click(screen.getByRole('button', { name: 'runLoop' }));
    expect(onOpenFunction).toHaveBeenCalledWith({ filePath: 'src/loop.ts', startLine: 4, endLine: 12 });

    fireEvent.click(screen.getByRole('tab', { name: 'Dependencies' }));
    const chart = screen.getByTestId('diagram').textContent ?? '';
    expect(chart).not.toBe('stored');
    expect(chart).toContain('loop --> main');

    // A new map keeps the selection and the tab; a loading build shows only its notice.
    fireEvent.click(node('loop'));
    const plain = testMap({ keyFunctions: [] });
    view.rerender(<ProjectMapView map={plain} loading />);
    expect(document.body.textContent).toBe('Building project map…');
    view.rerender(<ProjectMapView map={plain} />);
    expect(tabs()).toEqual(['path', 'dependencies', 'dataFlow']);
    expect(node('loop').className).toContain('is-selected');
    expect(screen.getByTestId('diagram')).not.toBeNull();
  });
});
