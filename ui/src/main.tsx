import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';

// Temporary entry until the window router lands.
function EntryPage() {
  const view = new URLSearchParams(window.location.search).get('view') ?? 'main';
  return (
    <main data-view={view}>
      <h1>Quorvelant</h1>
    </main>
  );
}

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <EntryPage />
  </StrictMode>,
);
