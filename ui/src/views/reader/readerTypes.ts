// The shapes the reader's hooks and panels pass between them and to the window around them.

export type SideTab = 'source' | 'ai' | 'notes';
export type ExportFormat = 'epub' | 'pdf';

export interface LineRange {
  startLine: number;
  endLine: number;
}

/** The source shown in the side panel: the cited lines first, then the whole file. */
export interface ReaderSource {
  /** "path:start-end" of the cited lines. */
  label: string;
  filePath: string;
  range?: LineRange;
  /** The cited lines, numbered, until the whole file is there. */
  snippet?: string;
  /** The cited lines could not be read: said in the language of the moment. */
  snippetFailed?: boolean;
  content?: string;
  totalLines?: number;
  language?: string;
  loading: boolean;
}

export interface ReaderExportStatus {
  running: ExportFormat | null;
  message: string;
  failed: boolean;
}

export const messageOf = (error: unknown) =>
  error instanceof Error ? error.message : typeof error === 'string' ? error : String(error);

export type SelectSection = (id: string) => void;
