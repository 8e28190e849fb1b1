// Start-up of every window: languages are set up when ./i18n is evaluated;
// then the stored theme goes onto the document, the window's usage and crash
// reporting starts, the route is chosen once from the query string, and the
// root renders.
import './i18n';
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { initTelemetry } from '../api/telemetry';
import { resolveWindowRoute } from './router';
import { ThemeProvider, initTheme } from './theme';
import { WindowContent } from './WindowContent';

export function startWindow(container: HTMLElement | null = document.getElementById('root')): void {
  initTheme();
  initTelemetry();
  const route = resolveWindowRoute();
  if (!container) throw new Error('The page has no #root element');
  createRoot(container).render(
    <StrictMode>
      <ThemeProvider>
        <WindowContent route={route} />
      </ThemeProvider>
    </StrictMode>,
  );
}
