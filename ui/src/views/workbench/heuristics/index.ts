// The heuristic representation tiers: brief, paragraphs and topics built from
// a scan without the language model.
export * from './records';
export {
  classifyArchitectureLayers,
  exportedSymbolsByPath,
  findFileByCandidates,
  isNoiseSourceFile,
  keySymbolsByPath,
  parseCargoToml,
  parsePackageJson,
  parseReadme,
  stripMarkdown,
} from './helpers';
export { detectDomainProfile } from './profiles';
export { extractProjectBrief, type ProjectTexts } from './brief';
export { generateAdaptiveParagraphs, paragraphTitles } from './paragraphs';
export { generateProjectTopics } from './topics';
export { prepareScan } from './prepare';
