// The body of a source pane: a spinner while the file is read, then the file
// in the source viewer with its highlighted range.
import { SourceCodeViewer, type LineRange } from './SourceCodeViewer';

export interface SourcePaneBodyProps {
  reading: boolean;
  /** Shown beside the spinner while the file is read. */
  readingText: string;
  filePath: string;
  content: string;
  totalLines: number;
  language: string;
  highlight: LineRange | null;
}

export function SourcePaneBody({ reading, readingText, filePath, content, totalLines, language, highlight }: SourcePaneBodyProps) {
  return (
    <div className="workbench-source-body">
      {reading ? (
        <div className="workbench-reading" role="status">
          <div className="loading-spinner" />
          {readingText}
        </div>
      ) : (
        <SourceCodeViewer filePath={filePath} content={content} totalLines={totalLines} language={language} highlightRange={highlight} />
      )}
    </div>
  );
}
