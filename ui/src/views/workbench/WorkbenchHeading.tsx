// The left end of a workbench top bar: the title, a "/" and what the page
// shows. The part after the "/" stays on the same line as the "/": when the
// bar is short of room the sentence around the name is cut first, the name
// last, and the whole text remains in the tooltip.

// Stands for the name inside a translated sentence; no message text holds it.
const NAME_MARK = '\u2063';

export interface WorkbenchHeadingProps {
  title: string;
  /** The file or project the page shows. */
  name: string;
  /** The sentence around the name, given the text that stands for the name. */
  sentence?: (name: string) => string;
  dots?: boolean;
}

/** The sentence split around the name; a sentence without the name gets it appended. */
export function splitAroundName(sentence: string): [before: string, after: string] {
  const at = sentence.indexOf(NAME_MARK);
  if (at < 0) return [sentence ? `${sentence} ` : '', ''];
  return [sentence.slice(0, at), sentence.slice(at + NAME_MARK.length).split(NAME_MARK).join('')];
}

export function WorkbenchHeading({ title, name, sentence, dots = false }: WorkbenchHeadingProps) {
  const [before, after] = sentence ? splitAroundName(sentence(NAME_MARK)) : ['', ''];
  return (
    <span className="workbench-heading" title={`${title} / ${before}${name}${after}`}>
      {dots && (
        <span className="workbench-dots" aria-hidden="true">
          <i />
          <i />
          <i />
        </span>
      )}
      <span className="workbench-title">{title}</span>
      <span className="workbench-sep">/</span>
      <span className="workbench-subtitle">
        {before && <span className="workbench-subtitle-text">{before}</span>}
        <span className="workbench-active">{name}</span>
        {after && <span className="workbench-subtitle-end">{after}</span>}
      </span>
    </span>
  );
}
