// The page benchmarks' start: the built page in desktop mode at `at`, signed
// in, 1280×800, once the heading `heading` shows. Page errors collect in
// `errors`, for the report. Once started, the caller closes `env` and calls
// stopAll().
import { startEnvironment, stopAll } from '../../tests/e2e/web/harness.mjs';

export async function openBenchPage(at, heading) {
  const env = await startEnvironment({ area: 'bench', desktop: true });
  const errors = [];
  try {
    const page = await env.signedInPage(at);
    page.on('pageerror', (e) => errors.push(String(e)));
    await page.setViewportSize({ width: 1280, height: 800 });
    await page.getByRole('heading', { name: heading }).waitFor();
    return { env, page, errors };
  } catch (e) {
    await env.close();
    await stopAll();
    throw e;
  }
}
