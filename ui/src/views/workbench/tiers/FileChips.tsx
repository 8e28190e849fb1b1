// The buttons that open the files a tier names, each labelled so that no two
// files of the row look alike.
import { distinctFileLabels } from '../heuristics/helpers';

export interface FileChipsProps {
  files: readonly string[];
  /** The tooltip of a file's button. */
  title: (path: string) => string;
  onOpen: (path: string) => void;
}

export function FileChips({ files, title, onOpen }: FileChipsProps) {
  const labels = distinctFileLabels(files);
  return (
    <>
      {files.map((path, i) => (
        <button key={`${path}-${i}`} type="button" className="tier-file-chip" title={title(path)} onClick={() => onOpen(path)}>
          {labels[i]}
        </button>
      ))}
    </>
  );
}
