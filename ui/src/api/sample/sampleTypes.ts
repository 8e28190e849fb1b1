// Records of the built-in sample book.
import type { BookChapterEntry, BookGlossary, BookOutline, ProjectMap, ProjectScanResult } from '../types';

export const SAMPLE_LANGUAGES = ['zh-CN', 'zh-TW', 'en-US', 'ja-JP', 'ko-KR'] as const;
export type SampleLanguage = (typeof SAMPLE_LANGUAGES)[number];

/** The four layers of an explanation. */
export interface SampleExplainEntry {
  professional: string;
  plainExplanation: string;
  metaphor: string;
  deepDive: string;
}

export interface SampleExplainRule {
  matchKeywords: string[];
  entry: SampleExplainEntry;
}

export interface SampleExplanation extends SampleExplainEntry {
  /** The selected text, unchanged. */
  quote: string;
}

export interface SampleBookData {
  language: SampleLanguage;
  bookTitle: string;
  sectionTitle: string;
  topic: string;
  outline: BookOutline;
  glossary: BookGlossary;
  chapters: BookChapterEntry[];
  projectMap: ProjectMap;
  scanResult: ProjectScanResult;
  explainRules: SampleExplainRule[];
  fallbackExplain: (selectedText: string) => SampleExplainEntry;
}

type Three<T> = readonly [T, T, T];
type Two<T> = readonly [T, T];

/**
 * Everything of one language's sample book that is written in that language.
 * Ids, orders, paths, counts and line ranges are shared and added when the
 * record is assembled.
 */
export interface SampleTexts {
  language: SampleLanguage;
  /** Which commented copy of the sample source the chapters cite. */
  sources: 'zh' | 'en';
  bookTitle: string;
  sectionTitle: string;
  topic: string;
  outlineSummary: string;
  chapters: Three<{ title: string; summary: string; content: string }>;
  /** Proxy-based reactivity, targetMap, the Ref wrapper, the virtual node. */
  glossary: readonly [GlossaryText, GlossaryText, GlossaryText, GlossaryText];
  map: {
    summary: string;
    oneLiner: string;
    problemSolved: string;
    layers: Two<{ name: string; description: string }>;
    modules: Three<{
      title: string;
      summary: string;
      coreFocus: string;
      whyExists: string;
      keyTakeaway: string;
    }>;
    steps: Three<{ title: string; reason: string; goals: Two<string> }>;
    concepts: Three<string>;
    /** Significance of reactive, createVNode and createRenderer. */
    significance: Three<string>;
    architectureDiagram: string;
    dataFlowDiagram: string;
  };
  scan: {
    directoryTree: string;
    dependencySummary: string;
    previews: Three<string>;
  };
  explain: {
    /** Keywords of this language's own script, added to the shared ones of each rule. */
    extraKeywords: readonly [string[], string[], string[], string[], string[], string[]];
    entries: readonly [
      SampleExplainEntry,
      SampleExplainEntry,
      SampleExplainEntry,
      SampleExplainEntry,
      SampleExplainEntry,
      SampleExplainEntry,
    ];
    /** The professional layer of the fallback, from the book's name and the excerpt. */
    fallbackProfessional: (bookName: string, excerpt: string) => string;
    fallbackPlain: string;
    fallbackMetaphor: string;
    fallbackDeepDive: string;
  };
}

export interface GlossaryText {
  term: string;
  definition: string;
  plainExplanation: string;
}
