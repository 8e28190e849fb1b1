import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';

// Asset URLs are relative so the same build is served by the application's
// own scheme and by a plain web server.
export default defineConfig({
  base: './',
  plugins: [react()],
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    chunkSizeWarningLimit: 4096,
  },
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.{ts,tsx}'],
  },
});
