// The model-written front matter: one structured call, and the built-in front
// matter when the call fails.
import { z } from 'zod';
import type { BookGlossary, BookOutline } from '../api/types';
import { MODEL_ROLES, PROMPT_VERSIONS, createLanguageModel, generateStructured } from '../llm';
import { buildFallbackFrontMatter, type FrontMatter } from './frontMatter';
import { getLanguagePack } from './languagePacks';
import { extractPromptSection, fillTemplate, loadPromptTemplate } from './prompts';

export const frontMatterSchema = z.object({
  prefaceMd: z.string(),
  prerequisitesAppendixMd: z.string(),
  readingPath: z.array(z.string()),
  glossaryAppendixMd: z.string(),
  aboutProjectMd: z.string(),
});

export interface FrontMatterRequest {
  projectName: string;
  outline: BookOutline;
  glossary?: BookGlossary | null;
  readerProfile: string;
  bookLanguage?: string;
  techStack?: string[];
  sourceHash?: string | null;
  signal?: AbortSignal;
}

export async function generateFrontMatter(request: FrontMatterRequest): Promise<FrontMatter> {
  const select = await createLanguageModel();
  const template = await loadPromptTemplate('book-frontmatter');
  const bookLanguage = request.bookLanguage || 'zh-CN';
  const pack = getLanguagePack(bookLanguage);
  const techStack = request.techStack ?? [];

  const system =
    fillTemplate(extractPromptSection(template, 'System Prompt'), {
      languageDirective: pack.languageDirective,
      prefaceDisclaimer: pack.prefaceDisclaimer,
      prerequisitesHeader: pack.prerequisitesHeader,
      glossaryHeader: pack.glossaryHeader,
    }) + `\n\n${PROMPT_VERSIONS.frontmatter}`;
  const user = fillTemplate(extractPromptSection(template, 'User Prompt'), {
    bookTitle: request.outline.bookTitle,
    projectName: request.projectName,
    sourceHash: request.sourceHash || 'unknown',
    chapterSummaries: (request.outline.chapters ?? [])
      .map((chapter) => `- ${chapter.id}: ${pack.chapterLabel(chapter.order, chapter.title)} — ${chapter.summary}`)
      .join('\n'),
    outputLanguageName: pack.outputLanguageName,
    glossaryJson: JSON.stringify(request.glossary ?? null, null, 2),
    readerProfile: pack.readerProfileLabel(request.readerProfile),
    techStack: techStack.length > 0 ? techStack.join(pack.listDelimiter) : pack.unknownText,
  });

  try {
    return await generateStructured({
      model: select(MODEL_ROLES.analysis),
      schema: frontMatterSchema,
      system,
      prompt: user,
      temperature: 0.3,
      abortSignal: request.signal,
    });
  } catch (error) {
    console.warn('Front matter call failed, using the built-in front matter:', error);
    return buildFallbackFrontMatter(request.outline, request.glossary, request.projectName, {
      techStack,
      readerProfile: request.readerProfile,
      bookLanguage,
    });
  }
}
