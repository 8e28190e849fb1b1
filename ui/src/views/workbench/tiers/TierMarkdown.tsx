// Model-written Markdown of the tiers, drawn by the chapter renderer: the text
// passes the interface's sanitiser, code is highlighted, and each fact marker
// becomes a fact link. With `onNavigateToFile` a fact link opens the cited
// lines in the source pane (the pane resolves the path against the project's
// own files); without it the citation is marked but inert.
import { useMemo } from 'react';
import { useTranslation } from 'react-i18next';
import { ChapterMarkdown } from '../../../markdown/ChapterMarkdown';
import type { FactClickHandler } from '../../../markdown/FactLink';
import { prepareChapterMarkdown } from '../../../markdown/chapterText';

export interface TierMarkdownProps {
  text: string;
  /** The project folder; fact-link previews read their lines from it. */
  sourcePath?: string;
  onNavigateToFile?: (path: string, startLine: number, endLine: number) => void;
}

export function TierMarkdown({ text, sourcePath, onNavigateToFile }: TierMarkdownProps) {
  const { i18n } = useTranslation();
  const prepared = useMemo(() => prepareChapterMarkdown(text, i18n.language), [text, i18n.language]);
  const onFactClick = useMemo<FactClickHandler | undefined>(
    () => onNavigateToFile && ((fact) => onNavigateToFile(fact.path, fact.startLine, fact.endLine)),
    [onNavigateToFile],
  );
  return (
    <div className="tier-markdown">
      <ChapterMarkdown content={prepared} sourcePath={sourcePath || undefined} onFactClick={onFactClick} />
    </div>
  );
}
