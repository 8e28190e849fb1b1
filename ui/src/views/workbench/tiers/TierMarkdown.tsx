// Markdown of the tiers rendered as React elements: raw HTML in the text is
// dropped, links stay text (nothing navigates the window away) and images
// show their alternative text (nothing is loaded from elsewhere).
import ReactMarkdown, { type Components } from 'react-markdown';
import remarkGfm from 'remark-gfm';

const COMPONENTS: Components = {
  a: ({ children }) => <span className="tier-md-link">{children}</span>,
  img: ({ alt }) => <span className="tier-md-image">{alt}</span>,
};

export function TierMarkdown({ text }: { text: string }) {
  return (
    <div className="tier-markdown">
      <ReactMarkdown remarkPlugins={[remarkGfm]} skipHtml components={COMPONENTS}>
        {text}
      </ReactMarkdown>
    </div>
  );
}
