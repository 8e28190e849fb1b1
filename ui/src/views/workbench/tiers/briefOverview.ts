// The text the brief panel hands to the comprehension service for its
// plain-words overview: the brief written out as comment lines.
import type { RepresentationBrief } from '../heuristics/records';

export function briefOverviewSnippet(brief: RepresentationBrief, sourcePath: string | undefined): string {
  const rule = `// ${'='.repeat(42)}`;
  const lines = [rule, `// 工程名称: ${brief.title}`];
  if (sourcePath) lines.push(`// 源码目录: ${sourcePath}`);
  lines.push(
    `// 主导语言: ${brief.metrics.primaryLanguage || 'C++'}`,
    `// 技术底座: ${brief.techBase}`,
    `// 核心定位: ${brief.headline || brief.functionalSummary}`,
    `// 解决痛点: ${brief.problemSolved || '提升开发效率与运行性能'}`,
    '// 核心功能点清单:',
    ...brief.coreFunctions.map((f) => `// - ${f.name}: ${f.description} (原因: ${f.whyNeeded || ''})`),
    '// 全链路运作机制:',
    ...brief.workflowSteps.map((s) => `// - 步骤${s.step} ${s.title}: ${s.description}`),
    '// 源码工程模块:',
    ...(brief.codebaseModules ?? []).map((m) => `// - 模块 ${m.name}: ${m.description}`),
    rule,
  );
  return lines.join('\n');
}

/**
 * The technology part of the brief's meta line, which names the main language
 * on its own already: `techBase` without that language and without any label
 * given twice. Its " · " groups keep their order and their inner separators
 * (" / " between languages, " + " between technologies); groups left empty go.
 */
export function techBeyondLanguage(techBase: string, language: string): string {
  const seen = new Set([language.trim().toLowerCase()]);
  const groups: string[] = [];
  for (const group of techBase.split(' · ')) {
    const separator = group.includes(' + ') ? ' + ' : ' / ';
    const labels = group.split(/ \/ | \+ /).filter((label) => {
      const key = label.trim().toLowerCase();
      if (!key || seen.has(key)) return false;
      seen.add(key);
      return true;
    });
    if (labels.length > 0) groups.push(labels.join(separator));
  }
  return groups.join(' · ');
}
