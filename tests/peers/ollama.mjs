// An Ollama server as the model settings page sees it: GET /api/tags lists the
// local models (under any path prefix, as behind a proxy); its OpenAI-compatible /v1/models answers 404 (as older Ollama
// versions do), so clients fall back to the tag list.
import { fileURLToPath } from 'node:url';
import { runStandalone, sendJson, startServer } from './common.mjs';

export async function startOllamaPeer({ models = ['qwen2.5-coder:14b', 'deepseek-r1:14b'] } = {}) {
  return startServer(async (req, res) => {
    const path = req.url.split('?')[0];
    if (req.method === 'GET' && path.endsWith('/api/tags')) {
      return sendJson(res, 200, {
        models: models.map((name) => ({
          name, model: name, modified_at: '2026-01-01T00:00:00Z', size: 1, digest: 'sha256:0',
          details: { format: 'gguf', family: 'peer', parameter_size: '14B', quantization_level: 'Q4_K_M' },
        })),
      });
    }
    res.writeHead(404, 'Not Found', { 'Content-Type': 'text/plain' });
    res.end('404 page not found');
  });
}

if (process.argv[1] === fileURLToPath(import.meta.url)) runStandalone(startOllamaPeer);
