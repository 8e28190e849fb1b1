// Files handed to the user through the web view's own download: the host
// saves them in the downloads folder.

/** Offers `text` as a download named `fileName`. */
export function downloadText(fileName: string, text: string, type = 'text/markdown;charset=utf-8'): void {
  const url = URL.createObjectURL(new Blob([text], { type }));
  const link = document.createElement('a');
  link.href = url;
  link.download = fileName;
  link.style.display = 'none';
  document.body.appendChild(link);
  link.click();
  link.remove();
  // The download has started from the link's click; the address can go.
  window.setTimeout(() => URL.revokeObjectURL(url), 1000);
}
